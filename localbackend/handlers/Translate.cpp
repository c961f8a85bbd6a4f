// The `translate` edge function: English texts into the requested language,
// offline. Spanish comes first from the reviewed translation memory (the app's
// own texts, also as templates with numbers and quoted values); the rest, such
// as notes people write, goes to Apertium with the trade's glossary applied.
// All those texts of a request go through one Apertium run, each as its own
// HTML paragraph, so a batch of 200 starts one pipeline. The machine takes
// about a second per hundred thousand characters and a core meanwhile: a call
// is held to a length, and runs as a heavy one (a few at once, per person and
// in all).

#include "Apertium.h"
#include "ApiError.h"
#include "Registry.h"
#include "TranslationMemory.h"

#include <QJsonArray>
#include <QStringList>

namespace {

constexpr qsizetype kMaxTexts = 200;
// UTF-16 units of one text (the app sends notes of up to 4,000 characters), and
// of all the texts of one call (about two seconds of the machine's work).
constexpr qsizetype kMaxTextLength = 10'000;
constexpr qsizetype kMaxCallLength = 200'000;
constexpr std::chrono::milliseconds kTimeout{30'000}; // a whole call takes a second or two; below the app's 120 s

const QString &program()
{
    static const QString name = QStringLiteral("apertium");
    return name;
}

FunctionReply translate(FunctionCall &call)
{
    if (!call.caller)
        throw ApiError::function(401, QStringLiteral("Sign in to translate texts."));
    const QJsonValue textsValue = call.body.value(QStringLiteral("texts"));
    const QJsonValue targetValue = call.body.value(QStringLiteral("target"));
    if (!textsValue.isArray() || !targetValue.isString())
        throw ApiError::function(
            400, QStringLiteral("Send \"texts\" as a list of strings and \"target\" as a language code."));
    const QJsonValue org = call.body.value(QStringLiteral("org_id"));
    if (!org.isUndefined() && !org.isString())
        throw ApiError::function(400, QStringLiteral("\"org_id\" must be a string."));
    const QJsonArray textsArray = textsValue.toArray();
    if (textsArray.isEmpty() || textsArray.size() > kMaxTexts)
        throw ApiError::function(400, QStringLiteral("Send between 1 and %1 texts at a time.").arg(kMaxTexts));
    QStringList texts;
    qsizetype length = 0;
    for (const QJsonValue &v : textsArray) {
        if (!v.isString())
            throw ApiError::function(400, QStringLiteral("Every text must be a string."));
        texts.append(v.toString());
        if (texts.last().size() > kMaxTextLength)
            throw ApiError::function(
                413, QStringLiteral("Each text may be at most %1 characters long.").arg(kMaxTextLength));
        length += texts.last().size();
    }
    if (length > kMaxCallLength)
        throw ApiError::function(
            413, QStringLiteral("Send at most %1 characters to translate at a time.").arg(kMaxCallLength));

    QStringList translated = texts; // English, and languages without a pair, come back unchanged
    if (targetValue.toString() == QLatin1String("es")) {
        const TranslationMemory &memory = TranslationMemory::spanish();
        QList<qsizetype> machine; // indexes of the texts the memory does not hold
        QStringList machineInput;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (const auto reviewed = memory.lookup(texts.at(i))) {
                translated[i] = *reviewed;
            } else {
                machine.append(i);
                machineInput.append(memory.applyGlossary(texts.at(i)));
            }
        }
        if (!machine.isEmpty()) {
            static Apertium::ModeProbe modes(program());
            const auto mode = modes.englishToSpanish();
            const auto result = mode ? Apertium::translate(program(), *mode, machineInput, kTimeout) : std::nullopt;
            if (!result)
                throw ApiError::function(503, QStringLiteral("Translation is not available right now."));
            for (qsizetype k = 0; k < machine.size(); ++k) {
                if (!result->at(k).isEmpty())
                    translated[machine.at(k)] = result->at(k);
            }
        }
    }

    QJsonObject translations;
    for (qsizetype i = 0; i < texts.size(); ++i)
        translations.insert(texts.at(i), translated.at(i));
    return FunctionReply{200, QJsonObject{{QStringLiteral("translations"), translations}}};
}

} // namespace

void registerTranslate(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("translate"), &translate);
}
