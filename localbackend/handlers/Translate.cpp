// The `translate` edge function: English texts into the requested language,
// offline, with Apertium. All texts of a request go through one Apertium run,
// each as its own HTML paragraph, so a batch of 200 starts one pipeline.

#include "ApiError.h"
#include "Registry.h"

#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

constexpr qsizetype kMaxTexts = 200;
constexpr int kTimeoutMs = 90'000; // below the app's 120 s, so the app hears our refusal

QString program()
{
    return QStringLiteral("apertium");
}

// Debian names the English-to-Spanish pair "eng-spa"; older packages call it "en-es".
std::optional<QString> englishToSpanishMode()
{
    static QMutex mutex;
    static std::optional<QString> mode;
    static bool probed = false;
    QMutexLocker lock(&mutex);
    if (probed)
        return mode;
    probed = true;
    QProcess list;
    list.start(program(), {QStringLiteral("-l")});
    if (!list.waitForFinished(10'000) || list.exitStatus() != QProcess::NormalExit)
        return mode;
    const QStringList modes = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &candidate : {QStringLiteral("eng-spa"), QStringLiteral("en-es")}) {
        for (const QString &m : modes) {
            if (m.trimmed() == candidate) {
                mode = candidate;
                return mode;
            }
        }
    }
    return mode;
}

QString escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

QString unescapeHtml(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9A-Fa-f]+|[0-9]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString code = m.captured(1);
        bool ok = false;
        const uint cp = code.startsWith(u'x') ? code.mid(1).toUInt(&ok, 16) : code.toUInt(&ok, 10);
        if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            const char32_t c = cp;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Runs Apertium once over all texts; nullopt when it could not run or its output
// does not hold one paragraph per text.
std::optional<QStringList> apertium(const QString &mode, const QStringList &texts)
{
    QString input;
    for (const QString &t : texts)
        input += QStringLiteral("<p>") + escapeHtml(t) + QStringLiteral("</p>\n");

    QProcess process; // an argument list: no shell ever sees the texts
    process.start(program(), {QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("html"), mode});
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    process.write(input.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished(5'000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;

    static const QRegularExpression paragraph(QStringLiteral("<p>(.*?)</p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QStringList out;
    for (auto it = paragraph.globalMatch(output); it.hasNext();)
        out.append(unescapeHtml(it.next().captured(1)).trimmed());
    if (out.size() != texts.size())
        return std::nullopt;
    return out;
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
    for (const QJsonValue &v : textsArray) {
        if (!v.isString())
            throw ApiError::function(400, QStringLiteral("Every text must be a string."));
        texts.append(v.toString());
    }

    QStringList translated = texts; // English, and languages without a pair, come back unchanged
    if (targetValue.toString() == QLatin1String("es")) {
        const auto mode = englishToSpanishMode();
        const auto result = mode ? apertium(*mode, texts) : std::nullopt;
        if (!result)
            throw ApiError::function(503, QStringLiteral("Translation is not available right now."));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (!result->at(i).isEmpty())
                translated[i] = result->at(i);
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
    registry.addFunction(QStringLiteral("translate"), &translate);
}
