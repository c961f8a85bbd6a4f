#pragma once

#include "ScreenModel.h"
#include "models/Certificate.h"

#include <QList>
#include <QVariantList>

// The certificates tab: the organization's certificates that were not renewed,
// in five urgency sections, from the screen cache first and then the backend;
// every load also refreshes the widgets' certificate list. Opens the
// certificate a tapped notification names.
class CertificatesViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // [{urgency, title, tint, rows: [{id, title, symbol, kind, countdown, detail}]}]
    Q_PROPERTY(QVariantList sections READ sections NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // On the selected farm, or on some farm while all farms are shown.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY capabilitiesChanged)
    // The empty list's line (untranslated): an invitation to add only for who may add.
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY capabilitiesChanged)
    Q_PROPERTY(QString missingDeepLinkId READ missingDeepLinkId NOTIFY missingDeepLinkIdChanged)

public:
    explicit CertificatesViewModel(QObject *parent = nullptr);

    QVariantList sections() const;
    int count() const { return int(m_certificates.size()); }
    bool loading() const { return m_loading; }
    bool canAdd() const { return canInScope(QStringLiteral("certificates.create")); }
    QString emptyDescription() const
    {
        return canAdd() ? QStringLiteral("Add licenses, permits, insurance, and inspection reports to track their "
                                         "renewals.")
                        : QStringLiteral("Licenses, permits, insurance, and inspection reports show here once someone "
                                         "who manages certificates adds them.");
    }
    QString missingDeepLinkId() const { return m_missingDeepLinkId; }
    const QList<Certificate> &certificates() const { return m_certificates; }

    // The cached rows of the current scope, then a load.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void reload();
    // The whole row, as the detail sheet takes it; empty when not listed.
    Q_INVOKABLE QVariantMap certificate(const QString &id) const;
    Q_INVOKABLE void dismissMissingDeepLink();

    static inline const QString kCacheName = QStringLiteral("certificates");

signals:
    void rowsChanged();
    void loadingChanged();
    void missingDeepLinkIdChanged();
    // A notification's certificate is listed: the view opens its detail sheet.
    void openCertificate(const QVariantMap &certificate);

private:
    QCoro::Task<> load();
    void hydrate();
    void setLoading(bool loading);
    void setMissing(const QString &id);
    void resolvePendingDeepLink();

    QList<Certificate> m_certificates;
    bool m_loading = true;
    QString m_missingDeepLinkId;
};
