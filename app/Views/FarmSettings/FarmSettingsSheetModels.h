#pragma once

#include "FarmSettingsRules.h"
#include "Views/ScreenModel.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

// The sheets of the farm settings page. Each runs its request on its own, so a
// sheet closed while it runs still finishes it (and the change notice reaches
// every screen). Busy and the error line are ScreenModel's; `changed` follows
// them too, since what may be pressed depends on them.

// "Grant access": one member and one role on this farm (the farm's default-role
// rule picks the first role).
class GrantFarmAccessSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QVariantList roles READ roles WRITE setRoles NOTIFY changed)
    Q_PROPERTY(QVariantList members READ members WRITE setMembers NOTIFY changed)
    Q_PROPERTY(QString membershipId READ membershipId WRITE setMembershipId NOTIFY changed)
    Q_PROPERTY(QString roleId READ roleId WRITE setRoleId NOTIFY changed)
    Q_PROPERTY(bool canGrant READ canGrant NOTIFY changed)
    // The chosen role's description, or empty.
    Q_PROPERTY(QString roleDescription READ roleDescription NOTIFY changed)

public:
    explicit GrantFarmAccessSheetModel(QObject *parent = nullptr);
    QVariantList roles() const { return m_roles; }
    void setRoles(const QVariantList &roles);
    QVariantList members() const { return m_members; }
    void setMembers(const QVariantList &members);
    QString membershipId() const { return m_membershipId; }
    void setMembershipId(const QString &id);
    QString roleId() const { return m_roleId; }
    void setRoleId(const QString &id);
    bool canGrant() const { return !m_membershipId.isEmpty() && !m_roleId.isEmpty() && !busy(); }
    QString roleDescription() const;

    Q_INVOKABLE void submit();

signals:
    void changed();
    void granted();

private:
    QCoro::Task<> runSubmit(QString membershipId, QString premisesId, QString roleId);
    QString m_premisesId;
    QVariantList m_roles;
    QVariantList m_members;
    QString m_membershipId;
    QString m_roleId;
};

// The tag set editor: a new set, or an existing one renamed, relinked, merged
// into another set of the farm, or deleted (never the farm's default set).
class ManageTagPoolSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    // The edited set ({id, name, is_default, license_number, hasLicense}); empty for a new set.
    Q_PROPERTY(QVariantMap pool READ pool WRITE setPool NOTIFY changed)
    Q_PROPERTY(QVariantList allPools READ allPools WRITE setAllPools NOTIFY changed)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY changed)
    Q_PROPERTY(bool showDangerZone READ showDangerZone NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString licenseNumber READ licenseNumber WRITE setLicenseNumber NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // [{value, label}] of the sets a merge may go into
    Q_PROPERTY(QVariantList mergeTargets READ mergeTargetChoices NOTIFY changed)
    Q_PROPERTY(QString mergeTargetId READ mergeTargetId WRITE setMergeTargetId NOTIFY changed)
    Q_PROPERTY(QString mergeMessage READ mergeMessage NOTIFY changed)

public:
    explicit ManageTagPoolSheetModel(QObject *parent = nullptr);
    QVariantMap pool() const { return m_poolMap; }
    void setPool(const QVariantMap &pool);
    QVariantList allPools() const { return m_allPoolsMap; }
    void setAllPools(const QVariantList &pools);
    bool isEditing() const { return m_pool.has_value(); }
    bool showDangerZone() const { return m_pool && !m_pool->is_default; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString licenseNumber() const { return m_licenseNumber; }
    void setLicenseNumber(const QString &number);
    bool canSave() const;
    QVariantList mergeTargetChoices() const;
    QString mergeTargetId() const { return m_mergeTargetId; }
    void setMergeTargetId(const QString &id);
    QString mergeMessage() const;

    Q_INVOKABLE void submit();
    Q_INVOKABLE void merge();
    Q_INVOKABLE void remove();

signals:
    void changed();
    void done();

private:
    void resetFields();
    void call(const QString &procedure, const QJsonObject &params);
    QCoro::Task<> runCall(QString procedure, QJsonObject params);
    QString m_premisesId;
    QVariantMap m_poolMap;
    QVariantList m_allPoolsMap;
    std::optional<TagPool> m_pool;
    QList<TagPool> m_allPools;
    QString m_name;
    QString m_licenseNumber;
    QString m_mergeTargetId;
};

// "Assign structures": the farm's active spaces (sorted by name, digits by
// value), a target set and whether living plants and their tags follow; the
// move's summary is built from what was sent.
class AssignStructuresToTagSetSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QVariantList pools READ poolsMap WRITE setPools NOTIFY changed)
    // [{value, label}] of the picker
    Q_PROPERTY(QVariantList poolChoices READ poolChoices NOTIFY changed)
    // [{id, name, type, current, selected}] in the sorted order
    Q_PROPERTY(QVariantList spaces READ spaces NOTIFY changed)
    Q_PROPERTY(QString targetPoolId READ targetPoolId WRITE setTargetPoolId NOTIFY changed)
    Q_PROPERTY(bool reattribute READ reattribute WRITE setReattribute NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(bool canAssign READ canAssign NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY changed)

public:
    explicit AssignStructuresToTagSetSheetModel(QObject *parent = nullptr);
    QVariantList poolsMap() const { return m_poolsMap; }
    void setPools(const QVariantList &pools);
    QVariantList poolChoices() const;
    QVariantList spaces() const;
    QString targetPoolId() const { return m_targetPoolId; }
    void setTargetPoolId(const QString &id);
    bool reattribute() const { return m_reattribute; }
    void setReattribute(bool on);
    bool allSelected() const { return !m_spaces.isEmpty() && m_selected.size() == m_spaces.size(); }
    bool canAssign() const
    {
        return !busy() && !m_loading && !m_selected.isEmpty() && !m_targetPoolId.isEmpty() && m_result.isEmpty();
    }
    bool loading() const { return m_loading; }
    QString resultMessage() const { return m_result; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void submit();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runSubmit(FarmSettingsRules::MoveRequest sent, QStringList ids);
    QString m_premisesId;
    QVariantList m_poolsMap;
    QList<TagPool> m_pools;
    QList<FarmSettingsRules::SpaceRow> m_spaces; // sorted
    QSet<QString> m_selected;
    QString m_targetPoolId;
    bool m_reattribute = true;
    bool m_loading = true;
    QString m_result;

signals:
    void changed();
};
