#include "CertificatesViewModel.h"

#include "i18n/Translator.h"

#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/CertificateRules.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "push/PushManager.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"
#include "widgetbridge/WidgetSnapshotService.h"

#include <QJsonArray>
#include <QLocale>

namespace {

QString certificatesScope()
{
    const AppModel *app = AppModel::instance();
    return app ? app->orgId() + u'|' + app->selectedFarmId() : QString();
}

// Built outside the coroutine: GCC 12 cannot keep a braced list's literals in a coroutine frame.
SupabaseClient::Query certificatesQuery(const AppModel &app)
{
    SupabaseClient::Query query{
        {QStringLiteral("select"), QStringLiteral("id,kind,title,issuer,certificate_number,issue_date,expiration_date,"
                                                  "status,premises_id,location_id,attachment_id,"
                                                  "reminder_intervals_days,notes")},
        {QStringLiteral("organization_id"), QStringLiteral("eq.") + app.orgId()},
        {QStringLiteral("status"), QStringLiteral("neq.renewed")},
        {QStringLiteral("order"), QStringLiteral("expiration_date.asc.nullslast")},
        {QStringLiteral("limit"), QStringLiteral("500")}};
    if (const auto farm = app.farmScopeFilter())
        query.append(*farm);
    return query;
}

} // namespace

CertificatesViewModel::CertificatesViewModel(QObject *parent) : ScreenModel(parent)
{
    loads().setScope(&certificatesScope);
    if (AppModel *app = AppModel::instance()) {
        connect(app, &AppModel::selectedFarmIdChanged, this, [this] {
            hydrate();
            reload();
        });
    }
    // The rows' dates are written in the app's language.
    connect(&Translator::shared(), &Translator::localeChanged, this, &CertificatesViewModel::rowsChanged);
    connect(&PushManager::shared(), &PushManager::pendingCertificateIdChanged, this, [this] {
        if (!m_loading)
            resolvePendingDeepLink();
    });
    reloadOn(ChangeNotice::Documents, [this] { reload(); });
}

void CertificatesViewModel::appear()
{
    hydrate();
    reload();
}

void CertificatesViewModel::reload()
{
    start(load(), true);
}

void CertificatesViewModel::hydrate()
{
    const AppModel *app = AppModel::instance();
    if (!app)
        return;
    const auto cached = ScreenCache::loadJson(kCacheName, app->cacheScope());
    if (!cached || !cached->isArray())
        return;
    QList<Certificate> rows;
    try {
        for (const QJsonValue &v : cached->toArray())
            rows.append(Certificate::fromJson(v.toObject()));
    } catch (...) {
        return;
    }
    m_certificates = std::move(rows);
    emit rowsChanged();
    setLoading(false);
}

QCoro::Task<> CertificatesViewModel::load()
{
    AppModel *app = AppModel::instance();
    if (!app || app->orgId().isEmpty())
        co_return;
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const auto cacheSlot = app->cacheSlot(kCacheName);
    const SupabaseClient::Query query = certificatesQuery(*app);
    QList<Certificate> rows;
    try {
        rows = co_await SupabaseClient::shared().select<Certificate>(QStringLiteral("certificates"), query);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        // A load overtaken by a newer one, or by a change of farm, leaves no trace.
        if (self && ticket) {
            setErrorText(message);
            setLoading(false);
        }
        co_return;
    }
    if (!self || !ticket)
        co_return;
    m_certificates = rows;
    QJsonArray cache;
    for (const Certificate &c : std::as_const(m_certificates))
        cache.append(c.toJson());
    cacheSlot.saveJson(cache);
    setErrorText({});
    WidgetSnapshotService::shared().saveCertificates(m_certificates);
    emit rowsChanged();
    setLoading(false);
}

QVariantList CertificatesViewModel::sections() const
{
    const AppModel *app = AppModel::instance();
    const QDate today = QDate::currentDate();
    QVariantList out;
    for (const Certificate::Urgency urgency : Certificate::allUrgencies()) {
        QVariantList rows;
        for (const Certificate &c : m_certificates) {
            if (c.urgency(today) != urgency)
                continue;
            QStringList detail;
            if (c.expiration_date)
                detail.append(DateText::abbreviatedDay(*c.expiration_date));
            if (app && c.premises_id) {
                for (const Premises &farm : app->farms()) {
                    if (farm.id == *c.premises_id) {
                        detail.append(farm.name);
                        break;
                    }
                }
            }
            rows.append(QVariantMap{{QStringLiteral("id"), c.id},
                                    {QStringLiteral("title"), c.title},
                                    {QStringLiteral("symbol"), CertificateRules::kindSymbol(c.kind)},
                                    {QStringLiteral("kind"), CertificateRules::kindWords(c.kind)},
                                    {QStringLiteral("countdown"), c.countdownLabel(today)},
                                    {QStringLiteral("detail"), detail.join(QStringLiteral(" \u00b7 "))}});
        }
        if (rows.isEmpty())
            continue;
        out.append(QVariantMap{{QStringLiteral("urgency"), int(urgency)},
                               {QStringLiteral("title"), CertificateRules::sectionTitle(urgency)},
                               {QStringLiteral("tint"), CertificateRules::tintName(urgency)},
                               {QStringLiteral("rows"), rows}});
    }
    return out;
}

QVariantMap CertificatesViewModel::certificate(const QString &id) const
{
    for (const Certificate &c : m_certificates)
        if (c.id == id)
            return c.toJson().toVariantMap();
    return {};
}

void CertificatesViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
    if (!m_loading)
        resolvePendingDeepLink();
}

void CertificatesViewModel::setMissing(const QString &id)
{
    if (m_missingDeepLinkId == id)
        return;
    m_missingDeepLinkId = id;
    emit missingDeepLinkIdChanged();
}

void CertificatesViewModel::dismissMissingDeepLink()
{
    setMissing({});
}

void CertificatesViewModel::resolvePendingDeepLink()
{
    PushManager *push = &PushManager::shared();
    if (push->pendingCertificateId().isEmpty())
        return;
    const QString id = push->pendingCertificateId();
    const QVariantMap found = certificate(id);
    push->setPendingCertificateId({});
    if (found.isEmpty()) {
        setMissing(id);
        return;
    }
    setMissing({});
    emit openCertificate(found);
}
