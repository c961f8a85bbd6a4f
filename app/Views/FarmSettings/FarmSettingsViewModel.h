#pragma once

#include "Views/ScreenModel.h"
#include "models/FarmAccess.h"
#include "models/Premises.h"
#include "models/TagPool.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One farm's settings page: the farm's details, its tag sets (default first,
// then by name, as the backend orders them), who reaches the farm through which
// roles, and, for those who may, restoring an archived farm. It also reads the
// organization's roles and active members for the grant and invite sheets.
// Every opening loads afresh; the steps of a load run one after another and a
// failed step only sets the error line, which a successful access load clears.
class FarmSettingsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString farmId READ farmId WRITE setFarmId NOTIFY farmChanged)
    // {id, name, isActive, fullAddress, address_line1, city, state, postal_code, jurisdiction}
    Q_PROPERTY(QVariantMap farm READ farmMap WRITE setFarmMap NOTIFY farmChanged)
    // [{membershipId, name, email, canRevoke, chips: [{name, organization}]}], in the answer's order
    Q_PROPERTY(QVariantList access READ access NOTIFY accessChanged)
    // The farm's pending invitations, newest first: [{id, email, details}] (details: role and expiry)
    Q_PROPERTY(QVariantList invites READ invites NOTIFY invitesChanged)
    // [{id, name, description}] by name
    Q_PROPERTY(QVariantList roles READ roles NOTIFY membersChanged)
    // [{membershipId, userId, name, email}], oldest membership first
    Q_PROPERTY(QVariantList members READ members NOTIFY membersChanged)
    // [{id, name, is_default, license_number, hasLicense, label}]
    Q_PROPERTY(QVariantList pools READ pools NOTIFY poolsChanged)
    // The first load has not finished (later loads never set it again).
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool reactivating READ reactivating NOTIFY reactivatingChanged)
    // What the person may do on this farm: edit it, give and take its roles, invite to it.
    Q_PROPERTY(bool canEditFarm READ canEditFarm NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canManageAccess READ canManageAccess NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canInvite READ canInvite NOTIFY capabilitiesChanged)

public:
    explicit FarmSettingsViewModel(QObject *parent = nullptr);

    QString farmId() const { return m_farmId; }
    bool canEditFarm() const { return can(QStringLiteral("farms.update"), m_farmId); }
    bool canManageAccess() const { return can(QStringLiteral("team.roles.manage"), m_farmId); }
    bool canInvite() const { return canManageAccess() && can(QStringLiteral("team.invite"), m_farmId); }
    void setFarmId(const QString &id);
    QVariantMap farmMap() const;
    void setFarmMap(const QVariantMap &farm);
    QVariantList access() const;
    QVariantList roles() const;
    QVariantList invites() const;
    QVariantList members() const { return m_members; }
    QVariantList pools() const;
    bool loading() const { return m_loading; }
    bool reactivating() const { return m_reactivating; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void loadPools();
    Q_INVOKABLE void loadAccess();
    Q_INVOKABLE void reactivate();
    Q_INVOKABLE void revoke(const QString &membershipId);
    // The removal question about a listed member (its row's revokeTitle and revokeMessage).
    QString revokeTitle(const QString &membershipId) const;
    QString revokeMessage(const QString &membershipId) const;
    // The farm as the edit-farm sheet saved it (its own active flag is kept).
    Q_INVOKABLE void farmSaved(const QVariantMap &farm);

    // For tests.
    const QList<FarmAccessMember> &accessRows() const { return m_access; }
    const QList<TagPool> &poolRows() const { return m_pools; }
    std::optional<Premises> farmRecord() const { return m_farm; }

signals:
    void farmChanged();
    void accessChanged();
    void membersChanged();
    void invitesChanged();
    void poolsChanged();
    void loadingChanged();
    void reactivatingChanged();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runLoadFarm(LoadGuard::Ticket ticket);
    QCoro::Task<> runLoadAccess(LoadGuard::Ticket ticket);
    QCoro::Task<> runLoadPools(LoadGuard::Ticket ticket);
    QCoro::Task<> runLoadRolesAndMembers(LoadGuard::Ticket ticket);
    QCoro::Task<> runReactivate(QString farmId);
    QCoro::Task<> runRevoke(QString membershipId, QString farmId);
    const FarmAccessMember *accessMember(const QString &membershipId) const;
    void fail(std::exception_ptr error);

    QString m_farmId;
    std::optional<Premises> m_farm;
    QList<FarmAccessMember> m_access;
    struct PendingInvite
    {
        QString id;
        QString email;
        QString roleId;
        QDateTime expiresAt;
        // The role's name as the invitation carries it: read with the
        // invitation, so it shows also to those who may not manage roles.
        QString roleName;
    };
    QList<PendingInvite> m_invites;
    QVariantList m_roles;
    QVariantList m_members;
    QList<TagPool> m_pools;
    bool m_loading = true;
    bool m_reactivating = false;
    LoadGuard m_poolLoads;
    LoadGuard m_accessLoads;
};
