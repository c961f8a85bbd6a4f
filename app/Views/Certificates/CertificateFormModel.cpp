#include "CertificateFormModel.h"
#include "backend/ChangeNotice.h"
#include "backend/ClientError.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/CertificateReplies.h"
#include "documents/CertificateRules.h"
#include "documents/StoredFiles.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>

namespace {

QString certFormTrimmedBlanks(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    return QString(text).remove(blanks);
}

QJsonArray certFormReminderJson(const QList<qint64> &days)
{
    QJsonArray out;
    for (const qint64 d : CertificateRules::displayOrder(days))
        out.append(d);
    return out;
}

std::optional<QDate> certFormDate(const QVariant &value)
{
    const QDate d = QDate::fromString(value.toString().left(10), Qt::ISODate);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

SupabaseClient::Query certFormLocationsQuery(const QString &orgId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id")},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + orgId},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

SupabaseClient::Query certFormFieldsQuery(const QString &extractionId)
{
    return {{QStringLiteral("select"), QStringLiteral("field_key,normalized_value,raw_value")},
            {QStringLiteral("extraction_id"), QStringLiteral("eq.") + extractionId}};
}

QJsonObject certFormExtractBody(const QString &attachmentId)
{
    return {{QStringLiteral("attachment_id"), attachmentId}};
}

// One bad row fails the whole list: a prefill never uses part of a reply.
QList<CertificateRules::ExtractedField> certFormFields(const QJsonArray &rows)
{
    QList<CertificateRules::ExtractedField> fields;
    for (const auto &row : Decode::rows<CertificateReplies::ExtractionField>(rows))
        fields.append({row.field_key, row.normalized_value, row.raw_value});
    return fields;
}

StoredFiles::Upload certFormUpload(const AppModel &app, const QByteArray &data, const QString &name,
                                   const QString &contentType)
{
    return {app.orgId(),
            app.userId(),
            QStringLiteral("certificates"),
            QStringLiteral("certificate"),
            data,
            name,
            contentType,
            {}};
}

} // namespace

CertificateFormModel::CertificateFormModel(QObject *parent) : ScreenModel(parent) {}

void CertificateFormModel::setIssueDate(const QString &date)
{
    const QDate d = QDate::fromString(date, Qt::ISODate);
    if (d.isValid() && d != m_issueDate) {
        m_issueDate = d;
        emit formChanged();
    }
}

void CertificateFormModel::setExpirationDate(const QString &date)
{
    const QDate d = QDate::fromString(date, Qt::ISODate);
    if (d.isValid() && d != m_expirationDate) {
        m_expirationDate = d;
        emit formChanged();
    }
}

void CertificateFormModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    m_locationId.clear(); // a new farm starts on the whole farm
    emit formChanged();
}

QVariantList CertificateFormModel::kinds() const
{
    QVariantList out;
    for (const QString &k : CertificateRules::kinds())
        out.append(
            QVariantMap{{QStringLiteral("value"), k}, {QStringLiteral("label"), CertificateRules::kindLabel(k)}});
    return out;
}

QVariantList CertificateFormModel::farmLocations() const
{
    QVariantList out;
    for (const Location &l : m_locations)
        if (l.premises_id == m_premisesId)
            out.append(QVariantMap{{QStringLiteral("id"), l.id}, {QStringLiteral("name"), l.name}});
    return out;
}

QVariantList CertificateFormModel::reminderRows() const
{
    QVariantList out;
    for (const qint64 d : CertificateRules::displayOrder(m_reminders))
        out.append(
            QVariantMap{{QStringLiteral("days"), d}, {QStringLiteral("label"), CertificateRules::reminderLabel(d)}});
    return out;
}

QVariantList CertificateFormModel::availablePresets() const
{
    QVariantList out;
    for (const qint64 d : CertificateRules::reminderPresets())
        if (!m_reminders.contains(d))
            out.append(QVariantMap{{QStringLiteral("days"), d},
                                   {QStringLiteral("label"), CertificateRules::reminderLabel(d)}});
    return out;
}

bool CertificateFormModel::canSave() const
{
    return !m_saving && m_uploads == 0;
}

void CertificateFormModel::resetForm()
{
    // The sheet stays built between openings: each one starts from nothing of the last.
    m_certificateId.clear();
    m_kind = QStringLiteral("license");
    m_title.clear();
    m_issuer.clear();
    m_number.clear();
    m_hasIssue = false;
    m_issueDate = QDate::currentDate();
    m_hasExpiration = true;
    m_expirationDate = QDate::currentDate().addYears(1);
    m_premisesId.clear();
    m_locationId.clear();
    m_reminders = {90, 60, 30, 14, 7, 1};
    m_attachmentId.clear();
    m_fileName.clear();
    m_titleFromFile.clear();
    ++m_formGeneration;
    setErrorText({});
    emit formChanged();
    emit remindersChanged();
    emit attachmentChanged();
}

QVariantList CertificateFormModel::farmChoices() const
{
    const AppModel *app = AppModel::instance();
    return app ? app->farmOptionsAllowing(QStringLiteral("certificates.create")) : QVariantList();
}

void CertificateFormModel::startAdding()
{
    resetForm();
    const AppModel *app = AppModel::instance();
    if (m_premisesId.isEmpty() && app) {
        // The farm the app shows where the person may add certificates there, else the first where they may.
        const QStringList allowed = app->farmsAllowing(QStringLiteral("certificates.create"));
        setPremisesId(allowed.contains(app->selectedFarmId()) ? app->selectedFarmId() : allowed.value(0));
    }
    loadLocations();
}

void CertificateFormModel::startRenewing(const QVariantMap &certificate)
{
    resetForm();
    m_certificateId = certificate.value(QStringLiteral("id")).toString();
    m_number = certificate.value(QStringLiteral("certificate_number")).toString();
    m_expirationDate = CertificateRules::renewalDefault();
    m_hasExpiration = true;
    emit formChanged();
}

void CertificateFormModel::startEditing(const QVariantMap &certificate)
{
    m_certificateId = certificate.value(QStringLiteral("id")).toString();
    const auto expiry = certFormDate(certificate.value(QStringLiteral("expiration_date")));
    m_hasExpiration = expiry.has_value();
    m_expirationDate = expiry.value_or(QDate::currentDate().addYears(1));
    m_reminders.clear();
    for (const QVariant &v : certificate.value(QStringLiteral("reminder_intervals_days")).toList())
        m_reminders.append(v.toLongLong());
    emit formChanged();
    emit remindersChanged();
}

void CertificateFormModel::addReminder(qint64 days)
{
    if (days < 1 || m_reminders.contains(days))
        return;
    m_reminders.append(days);
    emit remindersChanged();
}

void CertificateFormModel::removeReminder(qint64 days)
{
    if (m_reminders.removeAll(days) > 0)
        emit remindersChanged();
}

bool CertificateFormModel::addCustomReminder(const QString &typed)
{
    const auto days = CertificateRules::customReminder(typed, m_reminders);
    if (!days)
        return false;
    addReminder(*days);
    return true;
}

void CertificateFormModel::loadLocations()
{
    start(loadLocationsAsync());
}

QCoro::Task<> CertificateFormModel::loadLocationsAsync()
{
    const AppModel *app = AppModel::instance();
    if (!app || app->orgId().isEmpty())
        co_return;
    QPointer self(this);
    m_locationsLoadFailed = false;
    emit formChanged();
    const SupabaseClient::Query query = certFormLocationsQuery(app->orgId());
    QList<Location> rows;
    bool failed = false;
    try {
        rows = co_await SupabaseClient::shared().select<Location>(QStringLiteral("locations"), query);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_locations = rows;
    m_locationsLoadFailed = failed;
    emit formChanged();
}

void CertificateFormModel::attachFile(const QUrl &file)
{
    start(attachAsync(file));
}

QCoro::Task<> CertificateFormModel::attachAsync(QUrl file)
{
    QPointer self(this);
    const QString path = file.toLocalFile();
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        setErrorText(in.errorString());
        co_return;
    }
    const QByteArray bytes = in.readAll();
    QString name = QFileInfo(path).fileName();
    QString type = StoredFiles::contentTypeOf(name);
    QByteArray data = bytes;
    if (type.startsWith(QLatin1String("image/"))) {
        // Photos are stored upright as JPEG: the camera's orientation applied.
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(85);
        if (image.isNull() || !writer.write(image)) {
            setErrorText(translated(QStringLiteral("Couldn't read that photo.")));
            co_return;
        }
        data = jpeg;
        name = QFileInfo(name).completeBaseName() + QStringLiteral(".jpg");
        type = QStringLiteral("image/jpeg");
    }
    co_await storeAttachment(data, name, type);
}

QCoro::Task<> CertificateFormModel::storeAttachment(QByteArray data, QString name, QString contentType)
{
    const AppModel *app = AppModel::instance();
    if (!app)
        co_return;
    QPointer self(this);
    ++m_uploads;
    emit activityChanged();
    StoredFiles::Upload upload = certFormUpload(*app, data, name, contentType);
    const int generation = m_formGeneration;
    try {
        const QString id = co_await StoredFiles::upload(std::move(upload));
        if (!self)
            co_return;
        // A file picked for a form since closed belongs to no certificate.
        if (generation == m_formGeneration) {
            m_attachmentId = id;
            m_fileName = name;
            emit attachmentChanged();
            // The title follows the file until the person writes their own.
            if (m_title.isEmpty() || m_title == m_titleFromFile) {
                m_title = CertificateRules::titleFromFileName(name);
                m_titleFromFile = m_title;
                emit formChanged();
            }
        }
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self && generation == m_formGeneration)
            setErrorText(message);
    }
    if (!self)
        co_return;
    --m_uploads;
    emit activityChanged();
}

void CertificateFormModel::extract()
{
    if (m_attachmentId.isEmpty() || m_extracting)
        return;
    start(extractAsync());
}

QCoro::Task<> CertificateFormModel::extractAsync()
{
    QPointer self(this);
    m_extracting = true;
    emit activityChanged();
    const CertificateRules::PrefillForm before{m_kind,      m_number,        m_issuer,        m_hasIssue,
                                               m_issueDate, m_hasExpiration, m_expirationDate};
    CertificateRules::PrefillForm form = before;
    const int generation = m_formGeneration;
    try {
        const QByteArray reply = co_await SupabaseClient::shared().invokeFunction(
            QStringLiteral("extract-document"), certFormExtractBody(m_attachmentId), std::chrono::seconds(120));
        const auto answer = CertificateReplies::ExtractResponse::fromBytes(reply);
        const QString extractionId = answer.extraction_id.value_or(QString());
        QList<CertificateRules::ExtractedField> fields;
        if (!extractionId.isEmpty()) {
            const QJsonArray rows = co_await SupabaseClient::shared().selectJson(QStringLiteral("ai_extraction_fields"),
                                                                                 certFormFieldsQuery(extractionId));
            fields = certFormFields(rows);
        }
        CertificateRules::applyDocumentType(form, answer.document_type.value_or(QString()));
        CertificateRules::applyFields(form, fields);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self)
            setErrorText(message);
    }
    if (!self)
        co_return;
    // What the document says fills only the fields nobody changed while it was read.
    const auto fill = [](auto &field, const auto &was, const auto &read) {
        if (field == was)
            field = read;
    };
    if (generation == m_formGeneration) {
        fill(m_kind, before.kind, form.kind);
        fill(m_number, before.number, form.number);
        fill(m_issuer, before.issuer, form.issuer);
        if (m_hasIssue == before.hasIssue && m_issueDate == before.issueDate) {
            m_hasIssue = form.hasIssue;
            m_issueDate = form.issueDate;
        }
        if (m_hasExpiration == before.hasExpiration && m_expirationDate == before.expirationDate) {
            m_hasExpiration = form.hasExpiration;
            m_expirationDate = form.expirationDate;
        }
    }
    m_extracting = false;
    emit formChanged();
    emit activityChanged();
}

void CertificateFormModel::setSaving(bool saving)
{
    m_saving = saving;
    emit activityChanged();
}

void CertificateFormModel::runWrite(QCoro::Task<> (CertificateFormModel::*write)())
{
    // Checked before the write starts: a coroutine runs up to its first wait at once.
    if (!canSave())
        return;
    start((this->*write)());
}

void CertificateFormModel::saveNew()
{
    if (certFormTrimmedBlanks(m_title).isEmpty() || m_premisesId.isEmpty())
        return;
    runWrite(&CertificateFormModel::saveNewAsync);
}

void CertificateFormModel::renew()
{
    runWrite(&CertificateFormModel::renewAsync);
}

void CertificateFormModel::saveEdit()
{
    runWrite(&CertificateFormModel::saveEditAsync);
}

QJsonObject CertificateFormModel::newRow() const
{
    const AppModel *app = AppModel::instance();
    if (!app)
        return {};
    QJsonObject row{{QStringLiteral("organization_id"), app->orgId()},
                    {QStringLiteral("kind"), m_kind},
                    {QStringLiteral("title"), certFormTrimmedBlanks(m_title)},
                    {QStringLiteral("reminder_intervals_days"), certFormReminderJson(m_reminders)},
                    {QStringLiteral("created_by"), app->userId()}};
    if (!m_issuer.isEmpty())
        row.insert(QStringLiteral("issuer"), m_issuer);
    if (!m_number.isEmpty())
        row.insert(QStringLiteral("certificate_number"), m_number);
    if (!m_premisesId.isEmpty())
        row.insert(QStringLiteral("premises_id"), m_premisesId);
    if (!m_locationId.isEmpty())
        row.insert(QStringLiteral("location_id"), m_locationId);
    if (m_hasIssue)
        row.insert(QStringLiteral("issue_date"), m_issueDate.toString(Qt::ISODate));
    if (m_hasExpiration)
        row.insert(QStringLiteral("expiration_date"), m_expirationDate.toString(Qt::ISODate));
    if (!m_attachmentId.isEmpty())
        row.insert(QStringLiteral("attachment_id"), m_attachmentId);
    return row;
}

QJsonObject CertificateFormModel::renewParams() const
{
    QJsonObject params{{QStringLiteral("p_certificate"), m_certificateId},
                       {QStringLiteral("p_new_expiration"), m_expirationDate.toString(Qt::ISODate)}};
    if (!m_number.isEmpty())
        params.insert(QStringLiteral("p_certificate_number"), m_number);
    if (!m_attachmentId.isEmpty())
        params.insert(QStringLiteral("p_attachment_id"), m_attachmentId);
    return params;
}

QJsonObject CertificateFormModel::editValues() const
{
    const QJsonObject values{
        {QStringLiteral("reminder_intervals_days"), certFormReminderJson(m_reminders)},
        {QStringLiteral("expiration_date"),
         m_hasExpiration ? QJsonValue(m_expirationDate.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null)}};
    return values;
}

SupabaseClient::Query CertificateFormModel::idFilter() const
{
    return {{QStringLiteral("id"), QStringLiteral("eq.") + m_certificateId}};
}

QCoro::Task<> CertificateFormModel::saveNewAsync()
{
    const AppModel *app = AppModel::instance();
    if (!app)
        co_return;
    QPointer self(this);
    setSaving(true);
    const QJsonArray rows{newRow()};
    try {
        co_await SupabaseClient::shared().insert(QStringLiteral("certificates"), rows, false);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self) {
            setErrorText(message);
            setSaving(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    emit saved();
    setSaving(false);
}

QCoro::Task<> CertificateFormModel::renewAsync()
{
    QPointer self(this);
    setSaving(true);
    const QJsonObject params = renewParams();
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("mark_certificate_renewed"), params);
    } catch (const ClientError &refusal) {
        // Refused by the backend (renewed or removed on another device meanwhile): the
        // lists that still show the certificate as it was read it again.
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (refusal.kind() == ClientError::Kind::Server)
            ChangeNotice::shared().report(ChangeNotice::Documents,
                                          {params.value(QStringLiteral("p_certificate")).toString()});
        if (self) {
            setErrorText(message);
            setSaving(false);
        }
        co_return;
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self) {
            setErrorText(message);
            setSaving(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    emit saved();
    setSaving(false);
}

QCoro::Task<> CertificateFormModel::saveEditAsync()
{
    QPointer self(this);
    setSaving(true);
    const QJsonObject values = editValues();
    const SupabaseClient::Query target = idFilter();
    qint64 changed = 0;
    try {
        changed = co_await SupabaseClient::shared().patchCounted(QStringLiteral("certificates"), target, values);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self) {
            setErrorText(message);
            setSaving(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    // An edit that changed no row (the certificate removed, or out of the caller's
    // reach) saved nothing: say so rather than close as if it had.
    if (changed < 1) {
        setErrorText(
            Translator::shared().t(QStringLiteral("This certificate could not be saved. Reload it and try again.")));
        setSaving(false);
        co_return;
    }
    emit saved();
    setSaving(false);
}
