#pragma once

#include "TeamRules.h"
#include "Views/ScreenModel.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

// After a grant was refused: the sentence for a role of `roleIds` that is no
// longer among the organization's roles (deleted while the sheet was open),
// or empty when every one is still there (the refusal then stands as it is).
// Reads only the caller's own organization's roles.
QCoro::Task<QString> goneRoleMessage(QStringList roleIds);

// The forms of the team screen. Each runs its request on its own, so a sheet
// closed while it runs still reaches the screen through its signal. Busy and
// the error line are ScreenModel's; `changed` follows them too, since what may
// be pressed depends on them.

// "Invite member": an address, one role (the default-role rule picks the first
// choice), then the confirmation with the link to copy. Given a farm, the
// invitation gives access to that farm only (and the farm's rule picks the role).
class InviteMemberSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // Set before the roles.
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QVariantList roles READ roles WRITE setRoles NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString roleId READ roleId WRITE setRoleId NOTIFY changed)
    Q_PROPERTY(bool emailValid READ emailValid NOTIFY changed)
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY changed)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    // The description of the chosen role, or empty; follows roleId and roles.
    Q_PROPERTY(QString roleDescription READ roleDescription NOTIFY changed)

public:
    explicit InviteMemberSheetModel(QObject *parent = nullptr);
    QVariantList roles() const { return m_roles; }
    void setRoles(const QVariantList &roles);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString roleId() const { return m_roleId; }
    void setRoleId(const QString &id);
    bool emailValid() const;
    QString sentTo() const { return m_sentTo; }
    bool hasLink() const { return !m_inviteUrl.isEmpty(); }
    bool copied() const { return m_copied; }

    Q_INVOKABLE void send();
    Q_INVOKABLE void copyLink();
    QString roleDescription() const;

signals:
    void changed();
    void invited();

private:
    QCoro::Task<> runSend(QString email, QString roleId, QString premisesId);
    QString m_premisesId;
    QVariantList m_roles;
    QString m_email;
    QString m_roleId;
    QString m_sentTo;
    QString m_inviteUrl;
    bool m_copied = false;
};

// A member's organization-wide roles. Saving adds the new roles first and then
// removes the old, taking the additions back when the removal fails, so the
// member ends with the new set or the starting one, and never with none.
class EditRolesSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString membershipId MEMBER m_membershipId NOTIFY changed)
    Q_PROPERTY(QVariantList roles READ roles WRITE setRoles NOTIFY changed)
    Q_PROPERTY(QStringList assigned READ assigned WRITE setAssigned NOTIFY changed)
    Q_PROPERTY(QStringList selected READ selected NOTIFY changed)

public:
    explicit EditRolesSheetModel(QObject *parent = nullptr);
    QVariantList roles() const;
    void setRoles(const QVariantList &roles);
    QStringList assigned() const { return m_assigned; }
    void setAssigned(const QStringList &assigned);
    QStringList selected() const;

    Q_INVOKABLE void toggle(const QString &roleId);
    Q_INVOKABLE void save();

signals:
    void changed();
    void saved();

private:
    QCoro::Task<> runSave(TeamRules::RoleDiff diff);
    QString m_membershipId;
    QList<TeamRules::Role> m_roles;
    QStringList m_assigned;
    QSet<QString> m_selected;
};

// "Send notice": a title and a message to every active member.
class SendNoticeSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(QString sentText READ sentText NOTIFY changed)

public:
    explicit SendNoticeSheetModel(QObject *parent = nullptr);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString message() const { return m_message; }
    void setMessage(const QString &message);
    bool canSend() const;
    bool sent() const { return m_sent; }
    QString sentText() const;

    Q_INVOKABLE void send();

signals:
    void changed();

private:
    QCoro::Task<> runSend(QString title, QString message);
    QString m_title;
    QString m_message;
    bool m_sent = false;
    std::optional<qint64> m_count;
};
