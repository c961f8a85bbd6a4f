#pragma once

#include "crew/CrewRecords.h"
#include "shell/LoadGuard.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

// "Crew & devices": the organization's operators with their roles, farm access
// and status, and the changes an administrator makes to them. While an
// operator is unlocked the changes carry the operator's token, so the backend
// checks and records who acted; the roster is reloaded after each.
class CrewManagementViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{id, displayName, initials, rolesLine, farmLabel, allFarms, status, isActive,
    //   editable, roleIds, farmIds, locked}]
    Q_PROPERTY(QVariantList operators READ operators NOTIFY changed)
    // [{id, name, description}]
    Q_PROPERTY(QVariantList roles READ roles NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The operators whose activation change is in flight: each guards only its own row.
    Q_PROPERTY(QStringList busyIds READ busyIds NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)

public:
    explicit CrewManagementViewModel(QObject *parent = nullptr);

    QVariantList operators() const;
    QVariantList roles() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QStringList busyIds() const { return m_busyIds; }
    bool canManage() const;
    QList<ManagedCrewOperator> operatorRecords() const { return m_operators; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void setActive(const QString &operatorId, bool active);
    Q_INVOKABLE void clearError();
    // The sheets: each answers with finished(errorText), empty on success, after
    // the lock screen's roster was reloaded.
    Q_INVOKABLE void provision(const QString &name, const QString &pin, const QString &avatarUrl,
                               const QStringList &roleIds, bool allFarms, const QStringList &farmIds);
    Q_INVOKABLE void update(const QString &operatorId, const QStringList &roleIds, bool allFarms,
                            const QStringList &farmIds);
    Q_INVOKABLE void resetPin(const QString &operatorId, const QString &pin);
    // Four ASCII digits only: what the keypads can type.
    Q_INVOKABLE static QString pinDigits(const QString &text);
    Q_INVOKABLE static bool isPin(const QString &text);

    QCoro::Task<> loadAsync();
    QCoro::Task<> setActiveAsync(QString operatorId, bool active);
    // Throws the failure; reloads the lock screen's roster after success.
    QCoro::Task<> administer(QString function, QJsonObject body);

    static QString farmLabel(const ManagedCrewOperator &op);
    static QString rolesLine(const ManagedCrewOperator &op, const QList<CrewRole> &roles);

signals:
    void changed();
    void finished(const QString &errorText);

private:
    void report(QCoro::Task<> work);
    static QString errorText(std::exception_ptr error);

    QList<ManagedCrewOperator> m_operators;
    QList<CrewRole> m_roles;
    bool m_loading = true;
    QString m_error;
    QStringList m_busyIds;
    LoadGuard m_loads;
};
