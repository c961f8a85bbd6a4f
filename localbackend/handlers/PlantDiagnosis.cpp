// plant-diagnosis, plant-diagnosis-chat, help-guide: honest local stand-ins for
// the functions a deployment may back with its own service. The photo check is
// a colour screening (analysis/PlantScreening); the two chats answer by
// full-text search in PostgreSQL over the help text, the check's own record and
// a few notes on the problems the screening knows, quoting what they found and
// saying that it is a search.

#include "ApiError.h"
#include "Database.h"
#include "Registry.h"
#include "Storage.h"
#include "TranslationMemory.h"
#include "analysis/ImageIntake.h"
#include "analysis/PlantScreening.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace {

// A question longer than this is cut before it is searched.
constexpr int kMaxQuestion = 2000;
// Passages quoted in one answer.
constexpr int kMaxPassages = 3;
// Passages searched for one question (as many as the ranking reads): a guide has a few hundred.
constexpr qsizetype kMaxPassagesSearched = 2000;

FunctionReply failure(int status, const QString &message)
{
    return {status, QJsonObject{{QStringLiteral("error"), message}}};
}

std::optional<QString> uuidArgument(const QJsonObject &body, const QString &key)
{
    const QString given = body.value(key).toString();
    const QUuid id = QUuid::fromString(given);
    if (id.isNull() || given.size() != 36)
        return std::nullopt;
    return id.toString(QUuid::WithoutBraces);
}

// The diagnosis row as the caller sees it (row-level security decides).
std::optional<QJsonObject> readableDiagnosis(FunctionCall &call, const QString &id)
{
    Database::Transaction tx(call.db());
    call.actAsCaller();
    const QJsonValue row = call.db().scalar(QStringLiteral("SELECT public.plant_check_record($1::uuid)"), {id});
    if (!row.isObject())
        return std::nullopt;
    return row.toObject();
}

FunctionReply plantDiagnosis(FunctionCall &call)
{
    if (!call.caller)
        return failure(401, QStringLiteral("Sign in again to check this photo."));
    const auto id = uuidArgument(call.body, QStringLiteral("diagnosis_id"));
    std::optional<QJsonObject> row;
    bool mayCheck = false;
    if (id) {
        row = readableDiagnosis(call, *id);
        // Screening rewrites the check: it takes the right that adds one, asked
        // before the photo is read.
        if (row) {
            Database::Transaction tx(call.db());
            call.actAsCaller();
            mayCheck = call.db()
                           .scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM plant_diagnoses WHERE id = $1::uuid "
                                                  "AND premises_id = ANY (public.permitted_farms('plants.create')))"),
                                   {*id})
                           .toBool();
        }
    }
    if (mayCheck) {
        // The check names this run of the gateway: should the run end before
        // the answer is written, the next start fails the check with the reason.
        Database::Transaction tx(call.db());
        call.actForCaller();
        call.db().exec(QStringLiteral("SELECT public.start_plant_screening($1::uuid)"), {*id});
        tx.commit();
    }
    call.releaseDatabase();
    if (!row)
        return failure(404, QStringLiteral("That plant check could not be found."));
    if (!mayCheck)
        return failure(403, QStringLiteral("You don't have permission to check plants on this farm."));

    const QString orgId = row->value(QStringLiteral("organization_id")).toString();
    const QString rawPath = row->value(QStringLiteral("photo_path")).toString();
    PlantScreening::Report report;
    QString path;
    try {
        path = Storage::normalizePath(rawPath);
    } catch (const ApiError &) {
    }
    // Only a photo in the row's own organization folder is read.
    if (path.isEmpty() || !path.startsWith(QStringLiteral("org/") + orgId + QStringLiteral("/plant-diagnosis/"))) {
        report.error = QStringLiteral("The photo is not in this organization's plant-check folder.");
    } else {
        try {
            const std::optional<QByteArray> bytes =
                ImageIntake::readFile(QDir(call.dataDir).absoluteFilePath(QStringLiteral("storage/photos/") + path),
                                      PlantScreening::kLimits.maxBytes);
            if (!bytes)
                report.error = QStringLiteral("The photo was not uploaded, or could not be found.");
            else
                report = PlantScreening::screen(*bytes);
        } catch (const ImageIntake::Refused &) {
            report.error = QStringLiteral("The photo is too large to screen.");
        }
    }

    // The answer is written by the database's own procedure, which owns what a
    // finished check may hold, for the caller (who may have lost the right meanwhile).
    const QJsonObject answer = report.complete
                                   ? QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")},
                                                 {QStringLiteral("summary"), report.summary},
                                                 {QStringLiteral("severity"), report.severity},
                                                 {QStringLiteral("findings"), report.findingsJson()},
                                                 {QStringLiteral("treatment_plan"), report.treatmentPlanJson()},
                                                 {QStringLiteral("confidence"), report.confidence}}
                                   : QJsonObject{{QStringLiteral("status"), QStringLiteral("failed")},
                                                 {QStringLiteral("error"), report.error}};
    Database &db = call.db();
    Database::Transaction tx(db);
    call.actForCaller();
    try {
        db.exec(QStringLiteral("SELECT public.record_plant_screening($1::uuid, $2::jsonb)"),
                {*id, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))});
    } catch (const ApiError &refused) {
        if (refused.status() >= 500)
            throw;
        return failure(refusalStatus(refused), refusalMessage(refused));
    }
    tx.commit();
    return {200, QJsonObject{{QStringLiteral("diagnosis_id"), *id},
                             {QStringLiteral("status"),
                              report.complete ? QStringLiteral("complete") : QStringLiteral("failed")}}};
}

struct Passage
{
    QString title;
    QString text;
};

// Each passage with its Spanish form from the reviewed memory, when the memory
// holds it, so a question in either language finds it.
QJsonArray passagesJson(const QList<Passage> &passages)
{
    const TranslationMemory &memory = TranslationMemory::spanish();
    QJsonArray out;
    for (const Passage &p : passages) {
        static const QRegularExpression kNumber(QStringLiteral("^\\d+\\.\\s+"));
        QString bare = p.text;
        bare.remove(kNumber);
        const QString spanish =
            memory.lookup(bare).value_or(QString()) + u' ' + memory.lookup(p.title).value_or(QString());
        out.append(QJsonObject{{QStringLiteral("title"), p.title},
                               {QStringLiteral("body"), p.text},
                               {QStringLiteral("spanish"), spanish.trimmed()}});
    }
    return out;
}

// The best passages for the question by PostgreSQL full-text search, English
// and Spanish; any word of the question may match.
QList<Passage> search(Database &db, const QList<Passage> &passages, const QString &question)
{
    const QJsonArray rows = db.query(
        QStringLiteral("SELECT title, body FROM public.rank_help_passages($1::jsonb, $2, $3)"),
        {QString::fromUtf8(
             QJsonDocument(passagesJson(passages.mid(0, kMaxPassagesSearched))).toJson(QJsonDocument::Compact)),
         question.left(kMaxQuestion), kMaxPassages});
    QList<Passage> out;
    for (const QJsonValue &v : rows)
        out.append({v[QStringLiteral("title")].toString(), v[QStringLiteral("body")].toString()});
    return out;
}

// A sentence of the answer in the asker's language: the reviewed Spanish where
// the memory holds it (the app shows its guides and checks so), else as written.
QString inLanguage(const QString &language, const QString &text)
{
    if (language != QLatin1String("es"))
        return text;
    static const QRegularExpression kNumber(QStringLiteral("^(\\d+\\.\\s+)(.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const TranslationMemory &memory = TranslationMemory::spanish();
    if (const auto numbered = kNumber.match(text); numbered.hasMatch())
        return numbered.captured(1) + memory.lookup(numbered.captured(2)).value_or(numbered.captured(2));
    return memory.lookup(text).value_or(text);
}

QString quoted(const QList<Passage> &found, const QString &lead, const QString &language)
{
    QStringList parts{inLanguage(language, lead)};
    for (const Passage &p : found)
        parts << QStringLiteral("**") + inLanguage(language, p.title) + QStringLiteral("**: ") +
                     inLanguage(language, p.text);
    return parts.join(QStringLiteral("\n\n"));
}

// The guide's knowledge text as passages: one per intro, step or note, titled
// by the guide ("## Title") it stands under.
QList<Passage> knowledgePassages(const QString &knowledge)
{
    QList<Passage> out;
    QString title;
    for (const QString &raw : knowledge.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("## "))) {
            title = line.mid(3);
        } else if (!title.isEmpty() && !line.isEmpty() && line != QLatin1String("How to:") && !line.startsWith(u'#')) {
            QString text = line;
            if (text.startsWith(QLatin1String("Note: ")))
                text = text.mid(6);
            out.append({title, text});
        }
    }
    return out;
}

FunctionReply helpGuide(FunctionCall &call)
{
    if (!call.caller)
        return failure(401, QStringLiteral("Sign in again to ask the guide."));
    const QString question = call.body.value(QStringLiteral("message")).toString().trimmed();
    const QString knowledge = call.body.value(QStringLiteral("knowledge")).toString();
    if (question.isEmpty())
        return failure(400, QStringLiteral("Ask a question."));
    const QList<Passage> found = search(call.db(), knowledgePassages(knowledge.left(200'000)), question);
    if (found.isEmpty())
        return {200, QJsonObject{{QStringLiteral("reply"), QString()}, {QStringLiteral("matches"), 0}}};
    // The answer in the asker's language.
    return {200, QJsonObject{{QStringLiteral("reply"),
                              quoted(found, QStringLiteral("A search of the help guides (not an AI answer) found:"),
                                     call.body.value(QStringLiteral("language")).toString())},
                             {QStringLiteral("matches"), int(found.size())}}};
}

// What the screening's findings mean, for questions about a check.
QList<Passage> problemNotes()
{
    return {
        {QStringLiteral("Nitrogen shortage"),
         QStringLiteral("Older, lower leaves turn evenly yellow first while new growth stays green. Feed with "
                        "nitrogen at label strength and check runoff pH.")},
        {QStringLiteral("Magnesium shortage"),
         QStringLiteral("Yellow between green veins on older leaves. A magnesium supplement at label strength "
                        "usually stops it spreading within a week.")},
        {QStringLiteral("Light or nutrient burn"),
         QStringLiteral("Brown, crispy tips and edges on upper leaves. Raise the light or lower its intensity, and "
                        "lower the feed strength.")},
        {QStringLiteral("Powdery mildew"),
         QStringLiteral("White powder that wipes off the leaf. Isolate the plant, remove the worst leaves, lower "
                        "humidity below 55 % and keep air moving.")},
        {QStringLiteral("Cold stress"),
         QStringLiteral("Purple stems and leaves after cold nights. Keep night temperatures above 15 °C; some "
                        "cultivars are purple by nature.")},
        {QStringLiteral("Overwatering"),
         QStringLiteral("Dark, drooping leaves and a pot that stays heavy. Water less often and let the top of the "
                        "medium dry between waterings.")},
    };
}

// The notes on the problems this check found, and only those: a question
// worded like a note ("should I isolate it?") never brings up a problem whose
// colours the photo did not show.
QList<Passage> notesForFindings(const QJsonObject &row)
{
    QSet<QString> found;
    for (const QJsonValue &f : row.value(QStringLiteral("findings")).toArray())
        found.insert(f[QStringLiteral("name")].toString());
    QList<Passage> out;
    for (const Passage &note : problemNotes())
        if (found.contains(note.title))
            out.append(note);
    return out;
}

QList<Passage> recordPassages(const QJsonObject &row)
{
    QList<Passage> out;
    const QString summary = row.value(QStringLiteral("summary")).toString();
    if (!summary.isEmpty())
        out.append({QStringLiteral("This check"), summary});
    for (const QJsonValue &f : row.value(QStringLiteral("findings")).toArray())
        out.append({f[QStringLiteral("name")].toString(), f[QStringLiteral("evidence")].toString()});
    const QJsonObject plan = row.value(QStringLiteral("treatment_plan")).toObject();
    const std::pair<const char *, const char *> kGroups[] = {
        {"immediate", "Immediate"}, {"ongoing", "Ongoing"}, {"prevention", "Prevention"}};
    for (const auto &[key, title] : kGroups)
        for (const QJsonValue &step : plan.value(QString::fromLatin1(key)).toArray())
            out.append({QString::fromLatin1(title), step.toString()});
    return out;
}

FunctionReply diagnosisChat(FunctionCall &call)
{
    if (!call.caller)
        return failure(401, QStringLiteral("Sign in again to ask about this check."));
    const auto id = uuidArgument(call.body, QStringLiteral("diagnosis_id"));
    const QString question = call.body.value(QStringLiteral("message")).toString().trimmed();
    if (question.isEmpty())
        return failure(400, QStringLiteral("Ask a question."));
    if (question.size() > kMaxQuestion)
        return failure(400, QStringLiteral("Ask a shorter question."));
    const std::optional<QJsonObject> row = id ? readableDiagnosis(call, *id) : std::nullopt;
    if (!row)
        return failure(404, QStringLiteral("That plant check could not be found."));

    Database &db = call.db();
    QList<Passage> passages = recordPassages(*row);
    passages += notesForFindings(*row);
    const QList<Passage> found = search(db, passages, question);
    // The answer in the asker's language.
    const QString language = call.body.value(QStringLiteral("language")).toString();
    const QString reply =
        found.isEmpty()
            ? inLanguage(language,
                         QStringLiteral("A search of this check and the plant-problem notes (not an AI answer) found "
                                        "nothing about that. Try other words, such as a symptom or a step."))
            : quoted(found,
                     QStringLiteral("A search of this check and the plant-problem notes (not an AI answer) found:"),
                     language);
    // The question and its answer as two turns, the answer a moment after.
    Database::Transaction tx(db);
    call.actForCaller();
    db.exec(QStringLiteral("SELECT public.record_plant_check_exchange($1::uuid, $2, $3)"), {*id, question, reply});
    tx.commit();
    return {200, QJsonObject{{QStringLiteral("reply"), reply}}};
}

} // namespace

void registerPlantDiagnosis(Registry &registry)
{
    registry.addHeavyFunction(QStringLiteral("plant-diagnosis"), &plantDiagnosis);
    registry.addFunction(QStringLiteral("plant-diagnosis-chat"), &diagnosisChat);
    registry.addFunction(QStringLiteral("help-guide"), &helpGuide);
}
