#include "PlantDiagnosisResultModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "diagnosis/MarkdownText.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {
constexpr std::chrono::seconds kChatTimeout{120};
constexpr int kPhotoSeconds = 3600;
// Where a reference without a usable address leads.
const QString kReferenceSite = QStringLiteral("https://commons.wikimedia.org/");

struct Section
{
    const char *title;
    const char *symbol;
    const char *tint;
    std::optional<QStringList> PlantDiagnosisRecord::TreatmentPlan::*steps;
};
const Section kSections[] = {
    {QT_TR_NOOP("Immediate"), "bolt.fill", "red", &PlantDiagnosisRecord::TreatmentPlan::immediate},
    {QT_TR_NOOP("Ongoing"), "arrow.triangle.2.circlepath", "amber", &PlantDiagnosisRecord::TreatmentPlan::ongoing},
    {QT_TR_NOOP("Prevention"), "shield.fill", "mora", &PlantDiagnosisRecord::TreatmentPlan::prevention},
};
} // namespace

QString PlantDiagnosisResultModel::storedStepKey(const QString &key)
{
    const qsizetype dash = key.lastIndexOf(u'-');
    if (dash <= 0)
        return key;
    const QString title = key.left(dash);
    const Translator::Catalogue catalogue = Translator::shippedCatalogue();
    for (const Section &s : kSections) {
        const QString english = QString::fromLatin1(s.title);
        if (title == english)
            return key;
        for (const Translator::Language &language : Translator::supported())
            if (catalogue(language.code, english) == title)
                return english + key.mid(dash);
    }
    return key;
}

PlantDiagnosisResultModel::PlantDiagnosisResultModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::capabilitiesChanged, this, &PlantDiagnosisResultModel::stepsChanged);
    connect(this, &PlantDiagnosisResultModel::recordChanged, this, &PlantDiagnosisResultModel::stepsChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit textsChanged();
        emit stepsChanged();
    });
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &PlantDiagnosisResultModel::stepsChanged);
}

void PlantDiagnosisResultModel::setRecord(const QVariantMap &map)
{
    if (map == m_recordMap)
        return;
    m_recordMap = map;
    try {
        m_record = PlantDiagnosisRecord::fromJson(QJsonObject::fromVariantMap(map));
    } catch (const DecodingError &e) {
        m_record.reset();
        setErrorText(e.description());
    }
    emit recordChanged();
    emit textsChanged();
    emit stepsChanged();
}

QString PlantDiagnosisResultModel::severityLabel() const
{
    const QString stored = m_record && m_record->severity ? *m_record->severity : QStringLiteral("unknown");
    return translated(DiagnosisStyle::labelForm(stored));
}

QString PlantDiagnosisResultModel::severityTint() const
{
    return DiagnosisStyle::severityTint(m_record ? m_record->severity : std::nullopt);
}

QString PlantDiagnosisResultModel::severitySymbol() const
{
    return DiagnosisStyle::severitySymbol(m_record ? m_record->severity : std::nullopt);
}

QString PlantDiagnosisResultModel::confidenceText() const
{
    if (!m_record || !m_record->confidence)
        return {};
    const auto percent = DiagnosisStyle::wholePercent(*m_record->confidence);
    if (!percent)
        return {};
    return translatedWith(QStringLiteral("{0}% confidence"), {QString::number(*percent)});
}

QString PlantDiagnosisResultModel::summary() const
{
    // The check's own sentences, in the session's language where the memory knows them.
    return m_record ? Translator::shared().reviewed(m_record->summary.value_or(QString())) : QString();
}

QVariantList PlantDiagnosisResultModel::findings() const
{
    QVariantList out;
    if (!m_record || !m_record->findings)
        return out;
    for (const auto &f : *m_record->findings) {
        const auto percent = DiagnosisStyle::wholePercent(f.confidence);
        QString category = f.category;
        QStringList words = category.split(u' ');
        for (QString &w : words)
            if (!w.isEmpty())
                w = w.left(1).toUpper() + w.mid(1).toLower();
        out.append(QVariantMap{{QStringLiteral("name"), Translator::shared().reviewed(f.name)},
                               {QStringLiteral("category"), translated(words.join(u' '))},
                               {QStringLiteral("percent"), percent ? QString::number(*percent) + u'%' : QString()},
                               {QStringLiteral("evidence"), Translator::shared().reviewed(f.evidence)},
                               {QStringLiteral("tint"), DiagnosisStyle::categoryTint(f.category)},
                               {QStringLiteral("symbol"), DiagnosisStyle::categorySymbol(f.category)}});
    }
    return out;
}

QVariantList PlantDiagnosisResultModel::sections() const
{
    QVariantList out;
    if (!m_record || !m_record->treatment_plan)
        return out;
    for (const Section &s : kSections) {
        const std::optional<QStringList> &steps = (*m_record->treatment_plan).*(s.steps);
        if (!steps || steps->isEmpty())
            continue;
        // The key is the stored English title, so a tick holds in every language.
        const QString title = translated(QString::fromLatin1(s.title));
        QVariantList rows;
        for (qsizetype i = 0; i < steps->size(); ++i) {
            const QString key = QString::fromLatin1(s.title) + u'-' + QString::number(i);
            rows.append(QVariantMap{{QStringLiteral("key"), key},
                                    {QStringLiteral("text"), Translator::shared().reviewed(steps->at(i))},
                                    {QStringLiteral("done"), m_checked.contains(key)},
                                    {QStringLiteral("tasked"), m_tasked.contains(key)},
                                    {QStringLiteral("last"), i == steps->size() - 1}});
        }
        out.append(QVariantMap{{QStringLiteral("title"), title},
                               {QStringLiteral("symbol"), QString::fromLatin1(s.symbol)},
                               {QStringLiteral("tint"), QString::fromLatin1(s.tint)},
                               {QStringLiteral("steps"), rows}});
    }
    return out;
}

QVariantList PlantDiagnosisResultModel::references() const
{
    QVariantList out;
    if (!m_record || !m_record->reference_citations)
        return out;
    for (const auto &r : *m_record->reference_citations)
        out.append(QVariantMap{{QStringLiteral("label"), r.label},
                               {QStringLiteral("url"), r.url},
                               {QStringLiteral("source"), r.source.value_or(QString())}});
    return out;
}

bool PlantDiagnosisResultModel::canCreateTasks() const
{
    // The tasks are created on the diagnosed plant's farm.
    return can(QStringLiteral("tasks.create"), m_record ? m_record->premises_id : QString());
}

namespace {
// An answer of the check as stored, in the session's language: its lead and
// each "**Title**: passage" through the reviewed memory (an answer given in
// another language, or before the check answered in the asker's).
QString answerInLanguage(const QString &answer)
{
    static const QRegularExpression titled(QStringLiteral("^\\*\\*(.+?)\\*\\*: (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QStringList paragraphs = answer.split(QStringLiteral("\n\n"));
    for (QString &paragraph : paragraphs) {
        const auto m = titled.match(paragraph);
        paragraph = m.hasMatch() ? QStringLiteral("**") + Translator::shared().reviewed(m.captured(1)) +
                                       QStringLiteral("**: ") + Translator::shared().reviewed(m.captured(2))
                                 : Translator::shared().reviewed(paragraph);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
} // namespace

QVariantList PlantDiagnosisResultModel::messages() const
{
    QVariantList out;
    // What the person asked is shown as typed; the check's answers in the session's language.
    for (const auto &m : m_messages)
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("user"), m.isUser()},
                               {QStringLiteral("content"), m.isUser() ? m.content : answerInLanguage(m.content)}});
    return out;
}

void PlantDiagnosisResultModel::setChatInput(const QString &text)
{
    if (m_chatInput == text)
        return;
    m_chatInput = text;
    emit chatChanged();
}

void PlantDiagnosisResultModel::appear()
{
    if (!m_record)
        return;
    if (!m_adopted) {
        m_adopted = true;
        m_checked.clear();
        for (const QString &key : m_record->completed_steps.value_or(QStringList{}))
            m_checked.insert(storedStepKey(key));
        emit stepsChanged();
    }
    if (m_showPhoto && m_photoUrl.isEmpty() && !m_fetchingPhoto)
        start(fetchPhoto());
    loadMessages();
}

QCoro::Task<> PlantDiagnosisResultModel::fetchPhoto()
{
    QPointer self(this);
    m_fetchingPhoto = true;
    QUrl url;
    try {
        url =
            co_await SupabaseClient::shared().signedURL(QStringLiteral("photos"), m_record->photo_path, kPhotoSeconds);
    } catch (...) {
        // No photo and no message: the next appearance tries again.
    }
    if (!self)
        co_return;
    m_fetchingPhoto = false;
    if (!url.isEmpty()) {
        m_photoUrl = url;
        emit photoUrlChanged();
    }
}

void PlantDiagnosisResultModel::toggleStep(const QString &key)
{
    if (!m_record)
        return;
    if (m_checked.contains(key))
        m_checked.remove(key);
    else
        m_checked.insert(key);
    emit stepsChanged();
    QStringList keys(m_checked.begin(), m_checked.end());
    std::sort(keys.begin(), keys.end());
    m_pendingWrites.append(keys);
    if (!m_writing)
        start(saveSteps());
}

QCoro::Task<> PlantDiagnosisResultModel::saveSteps()
{
    QPointer self(this);
    m_writing = true;
    while (self && !m_pendingWrites.isEmpty()) {
        const QStringList keys = m_pendingWrites.takeFirst();
        const SupabaseClient::Query query{{QStringLiteral("id"), QStringLiteral("eq.") + m_record->id}};
        const QJsonObject values{{QStringLiteral("completed_steps"), QJsonArray::fromStringList(keys)}};
        bool ok = true;
        try {
            co_await SupabaseClient::shared().patch(QStringLiteral("plant_diagnoses"), query, values);
        } catch (...) {
            ok = false;
        }
        if (!self)
            co_return;
        m_taskError =
            ok ? QString() : translated(QStringLiteral("Couldn't save progress — it will only apply on this device."));
        emit stepsChanged();
    }
    if (self)
        m_writing = false;
}

QJsonObject PlantDiagnosisResultModel::taskRow(const PlantDiagnosisRecord &record, const QString &orgId,
                                               const QString &userId, const QString &step, const QString &note)
{
    QJsonObject details{{QStringLiteral("note"), note}};
    if (record.plant_id)
        details.insert(QStringLiteral("plant_ids"), QJsonArray{*record.plant_id});
    QJsonObject row{{QStringLiteral("organization_id"), orgId},
                    {QStringLiteral("premises_id"), record.premises_id},
                    {QStringLiteral("task_type"), QStringLiteral("general")},
                    {QStringLiteral("title"), step},
                    {QStringLiteral("created_by"), userId},
                    {QStringLiteral("details"), details}};
    if (record.location_id)
        row.insert(QStringLiteral("location_id"), *record.location_id);
    return row;
}

void PlantDiagnosisResultModel::createTask(const QString &key, const QString &step)
{
    if (!m_record || !canCreateTasks() || !m_creatingTaskKey.isEmpty() || m_tasked.contains(key))
        return;
    m_creatingTaskKey = key;
    m_taskError.clear();
    emit stepsChanged();
    start(insertTask(key, step));
}

QCoro::Task<> PlantDiagnosisResultModel::insertTask(QString key, QString step)
{
    QPointer self(this);
    const AppModel *app = AppModel::instance();
    const QJsonObject row = taskRow(*m_record, app ? app->orgId() : QString(), app ? app->userId() : QString(), step,
                                    translated(QStringLiteral("From plant diagnosis")));
    QString failure;
    const QJsonArray rows{row};
    try {
        co_await SupabaseClient::shared().insert(QStringLiteral("tasks"), rows, false);
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    m_creatingTaskKey.clear();
    if (failure.isEmpty()) {
        m_tasked.insert(key);
        showFlash(translated(QStringLiteral("Added to Tasks")), std::chrono::milliseconds(kFlashMs));
    } else {
        m_taskError = failure;
    }
    emit stepsChanged();
}

QUrl PlantDiagnosisResultModel::referenceTarget(const QString &url)
{
    return MarkdownText::isOpenableLink(url) ? QUrl(url) : QUrl(kReferenceSite);
}

void PlantDiagnosisResultModel::loadMessages()
{
    if (m_record)
        start(readMessages());
}

QCoro::Task<> PlantDiagnosisResultModel::readMessages()
{
    QPointer self(this);
    QList<PlantDiagnosisMessage> rows;
    const SupabaseClient::Query query{{QStringLiteral("select"), PlantDiagnosisMessage::kColumns},
                                      {QStringLiteral("diagnosis_id"), QStringLiteral("eq.") + m_record->id},
                                      {QStringLiteral("order"), QStringLiteral("created_at.asc")}};
    bool ok = true;
    try {
        rows = co_await SupabaseClient::shared().select<PlantDiagnosisMessage>(
            QStringLiteral("plant_diagnosis_messages"), query);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    if (ok)
        m_messages = rows;
    m_messagesLoadFailed = !ok;
    emit chatChanged();
}

void PlantDiagnosisResultModel::sendMessage()
{
    const QString question = m_chatInput.trimmed();
    if (!m_record || question.isEmpty() || m_sending)
        return;
    m_sending = true;
    m_chatError.clear();
    m_chatInput.clear();
    emit chatChanged();
    start(send(question));
}

QCoro::Task<> PlantDiagnosisResultModel::send(QString question)
{
    QPointer self(this);
    QString failure;
    // The check answers in the session's language.
    const QJsonObject body{{QStringLiteral("diagnosis_id"), m_record->id},
                           {QStringLiteral("message"), question},
                           {QStringLiteral("language"), Translator::shared().locale()}};
    try {
        co_await SupabaseClient::shared().invokeFunction(QStringLiteral("plant-diagnosis-chat"), body, kChatTimeout);
    } catch (...) {
        failure = UserFacingError::localizedDescription(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_chatError = failure;
        emit chatChanged();
    }
    co_await readMessages();
    if (!self)
        co_return;
    // A question the backend did not keep goes back into the composer.
    if (!failure.isEmpty()) {
        const bool kept = !m_messages.isEmpty() && m_messages.last().isUser() && m_messages.last().content == question;
        if (!kept)
            m_chatInput = question;
    }
    m_sending = false;
    emit chatChanged();
}
