#pragma once

#include "Views/ScreenModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantList>

// The team screen: members with their organization-wide roles and last
// activity, the roles, and the pending invitations, read one after another and
// shown together; removing members, resending, copying and revoking
// invitations. Each row has its own busy flag, so a double click sends one
// request; a write the backend's rules left without effect is a failure.
class TeamViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList members READ members NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList roles READ roles NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList invites READ invites NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // What became of a record opened from here that is gone (a role deleted
    // elsewhere): said here once its page went back, until this page is left.
    Q_PROPERTY(QString goneLine READ goneLine NOTIFY goneLineChanged)
    // The team is the organization's: these hold for the organization as a whole
    // (the audit trail is read by anyone who may read it on some farm).
    Q_PROPERTY(bool canInvite READ canInvite NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canUpdateTeam READ canUpdateTeam NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canEditRoles READ canEditRoles NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeeAudit READ canSeeAudit NOTIFY capabilitiesChanged)

public:
    struct Membership
    {
        QString id;
        QString userId;
        QString status;
    };
    struct Profile
    {
        QString displayName;
        bool hasName = false;
        QString email;
    };
    struct Invite
    {
        QString id;
        QString email;
        QString roleId;
        QDateTime expiresAt;
        QString link;       // only for those who may invite
        QString premisesId; // a farm-limited invitation's farm
    };
    struct Role
    {
        QString id;
        QString name;
        QString description;
    };

    explicit TeamViewModel(QObject *parent = nullptr);
    bool canInvite() const { return can(QStringLiteral("team.invite"), QString()); }
    bool canUpdateTeam() const { return can(QStringLiteral("team.update"), QString()); }
    bool canEditRoles() const { return can(QStringLiteral("team.roles.manage"), QString()); }
    bool canSeeAudit() const { return canOnAnyFarm(QStringLiteral("audit.read")); }

    QVariantList members() const;
    QVariantList roles() const;
    QVariantList invites() const;
    bool loading() const { return m_loading; }

    Q_INVOKABLE void load();
    QString goneLine() const { return m_goneLine; }
    Q_INVOKABLE void showGone(const QString &line);
    // The member's name, "Unknown user" without a profile name (never the e-mail).
    Q_INVOKABLE QString memberName(const QString &membershipId) const;
    // The member's organization-wide role ids, in assignment order.
    Q_INVOKABLE QStringList assignedRoles(const QString &membershipId) const;
    Q_INVOKABLE void remove(const QString &membershipId);
    Q_INVOKABLE void resend(const QString &inviteId);
    Q_INVOKABLE void revoke(const QString &inviteId);
    // Puts the invitation's link on the clipboard.
    Q_INVOKABLE void copyLink(const QString &inviteId) const;
    // After the role editor saved: reload, then, for one's own roles, the permissions.
    Q_INVOKABLE void rolesSaved(const QString &membershipId);

    // The web portal's origin this build sends as `p_origin` (the backend builds
    // links from its own setting).
    static QString portalOrigin();

    // For tests: the clock the rows compare expiry and activity against.
    void setNow(const QDateTime &now) { m_now = now; }

signals:
    void goneLineChanged();
    void rowsChanged();
    void loadingChanged();

private:
    QString m_goneLine;
    QCoro::Task<> runLoad();
    QCoro::Task<> runStatusChange(QString table, QString id, QString status);
    QCoro::Task<> runResend(Invite invite);
    QCoro::Task<> runRolesSaved(QString userId);
    void setRowBusy(const QString &id, bool busy);
    QDateTime now() const { return m_now.isValid() ? m_now : QDateTime::currentDateTimeUtc(); }
    QString roleName(const QString &roleId) const;
    // A farm's name as the app model lists it; empty when it is not listed.
    static QString farmName(const QString &farmId);

    QList<Membership> m_memberships;
    QHash<QString, Profile> m_profiles;
    QList<Role> m_roles;
    QHash<QString, QStringList> m_assignments;
    // Roles granted on one farm only: membership -> [(role id, farm id)].
    QHash<QString, QList<QPair<QString, QString>>> m_farmAssignments;
    QHash<QString, QDateTime> m_lastActivity;
    QList<Invite> m_invites;
    QSet<QString> m_busyRows;
    bool m_loading = true;
    QDateTime m_now;
};
