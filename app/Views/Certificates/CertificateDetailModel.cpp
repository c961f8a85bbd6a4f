#include "CertificateDetailModel.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/CertificateReplies.h"
#include "documents/CertificateRules.h"
#include "documents/StoredFiles.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

namespace {

// Filters built outside the coroutines: GCC 12 cannot keep a braced list's literals in a coroutine frame.
SupabaseClient::Query certDetailById(const QString &select, const QString &id)
{
    SupabaseClient::Query query;
    if (!select.isEmpty())
        query.append({QStringLiteral("select"), select});
    query.append({QStringLiteral("id"), QStringLiteral("eq.") + id});
    return query;
}

} // namespace

CertificateDetailModel::CertificateDetailModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &CertificateDetailModel::certificateChanged, this, &ScreenModel::capabilitiesChanged);
}

void CertificateDetailModel::setCertificate(const QVariantMap &certificate)
{
    m_map = certificate;
    try {
        m_certificate = Certificate::fromJson(QJsonObject::fromVariantMap(certificate));
    } catch (...) {
        m_certificate = {};
    }
    m_buildingName.clear();
    m_buildingLoadFailed = false;
    setErrorText({});
    emit certificateChanged();
    emit buildingChanged();
}

QString CertificateDetailModel::countdown() const
{
    return m_certificate.id.isEmpty() ? QString() : m_certificate.countdownLabel();
}

QString CertificateDetailModel::tint() const
{
    return CertificateRules::tintName(m_certificate.urgency());
}

double CertificateDetailModel::gauge() const
{
    return CertificateRules::gaugeFraction(m_certificate).value_or(-1.0);
}

namespace {
QVariantMap certDetailRow(const QString &label, const QString &value, bool translate = false)
{
    return QVariantMap{
        {QStringLiteral("label"), label}, {QStringLiteral("shown"), value}, {QStringLiteral("translate"), translate}};
}
} // namespace

QVariantList CertificateDetailModel::leadRows() const
{
    if (m_certificate.id.isEmpty())
        return {};
    QVariantList out;
    out.append(certDetailRow(QStringLiteral("Type"), CertificateRules::kindWords(m_certificate.kind), true));
    QString farm;
    if (const AppModel *app = AppModel::instance(); app && m_certificate.premises_id) {
        for (const Premises &p : app->farms())
            if (p.id == *m_certificate.premises_id) {
                farm = p.name;
                break;
            }
    }
    out.append(farm.isEmpty() ? certDetailRow(QStringLiteral("Farm"), QStringLiteral("Organization-wide"), true)
                              : certDetailRow(QStringLiteral("Farm"), farm));
    return out;
}

QVariantList CertificateDetailModel::rows() const
{
    if (m_certificate.id.isEmpty())
        return {};
    QVariantList out;
    if (m_certificate.expiration_date)
        out.append(certDetailRow(QStringLiteral("Expiration"), DateText::longDay(*m_certificate.expiration_date)));
    if (m_certificate.issue_date)
        out.append(certDetailRow(QStringLiteral("Issued"), DateText::longDay(*m_certificate.issue_date)));
    if (m_certificate.issuer)
        out.append(certDetailRow(QStringLiteral("Issuer"), *m_certificate.issuer));
    if (m_certificate.certificate_number)
        out.append(certDetailRow(QStringLiteral("Number"), *m_certificate.certificate_number));
    return out;
}

void CertificateDetailModel::loadBuildingName()
{
    if (m_certificate.location_id)
        start(loadBuildingAsync());
}

QCoro::Task<> CertificateDetailModel::loadBuildingAsync()
{
    QPointer self(this);
    const QString certificateId = m_certificate.id;
    m_buildingLoadFailed = false;
    emit buildingChanged();
    try {
        const QJsonArray rows = co_await SupabaseClient::shared().selectJson(
            QStringLiteral("locations"), certDetailById(QStringLiteral("name"), *m_certificate.location_id));
        if (!self || self->m_certificate.id != certificateId)
            co_return;
        m_buildingName = rows.isEmpty() ? QString() : rows.first().toObject().value(QStringLiteral("name")).toString();
    } catch (...) {
        if (!self || self->m_certificate.id != certificateId)
            co_return;
        m_buildingLoadFailed = true;
    }
    emit buildingChanged();
}

void CertificateDetailModel::setDocumentBusy(bool busy)
{
    m_documentBusy = busy;
    emit documentBusyChanged();
}

void CertificateDetailModel::openDocument()
{
    if (m_certificate.attachment_id && !m_documentBusy)
        start(openDocumentAsync());
}

QCoro::Task<> CertificateDetailModel::openDocumentAsync()
{
    QPointer self(this);
    setDocumentBusy(true);
    try {
        const QJsonArray rows = co_await SupabaseClient::shared().selectJson(
            QStringLiteral("attachments"),
            certDetailById(QStringLiteral("storage_path,file_name"), *m_certificate.attachment_id));
        if (rows.isEmpty()) {
            if (self) {
                setErrorText(translated(QStringLiteral("That document couldn't be found. It may have been removed.")));
                setDocumentBusy(false);
            }
            co_return;
        }
        const auto row = Decode::rows<CertificateReplies::DocumentFileRow>(rows).first();
        const QString path = row.storage_path;
        const QString name = row.file_name.value_or(path.section(u'/', -1));
        const QString local = co_await StoredFiles::fetch(QStringLiteral("documents"), path, name);
        if (self)
            emit previewReady(local, name);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self)
            setErrorText(message);
    }
    if (self)
        setDocumentBusy(false);
}

void CertificateDetailModel::remove()
{
    if (!m_documentBusy)
        start(removeAsync());
}

QCoro::Task<> CertificateDetailModel::removeAsync()
{
    QPointer self(this);
    setDocumentBusy(true);
    try {
        co_await SupabaseClient::shared().remove(QStringLiteral("certificates"), certDetailById({}, m_certificate.id));
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self) {
            setErrorText(message);
            setDocumentBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;
    emit removed();
    setDocumentBusy(false);
}
