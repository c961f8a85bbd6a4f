#pragma once

#include "TeamRules.h"
#include "Views/ScreenModel.h"

#include <QSet>
#include <QVariantList>

// What one role may do: the whole permission catalogue by module, each marked
// granted or not, high-risk ones flagged. Reads only.
class RolePermissionsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString roleId MEMBER m_roleId NOTIFY roleIdChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY rowsChanged)
    Q_PROPERTY(int grantedCount READ grantedCount NOTIFY rowsChanged)
    Q_PROPERTY(int catalogCount READ catalogCount NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)
    // The role was deleted (on another device): nothing of it is shown, the page goes back.
    Q_PROPERTY(bool gone READ gone NOTIFY rowsChanged)

public:
    explicit RolePermissionsViewModel(QObject *parent = nullptr);
    QVariantList sections() const;
    int grantedCount() const { return int(m_granted.size()); }
    int catalogCount() const { return int(m_catalog.size()); }
    bool loading() const { return m_loading; }
    bool gone() const { return m_gone; }
    Q_INVOKABLE void load();

signals:
    void roleIdChanged();
    void rowsChanged();
    // A load found the role deleted: the page says so where the person goes back to.
    void roleGone(const QString &message);

private:
    QCoro::Task<> runLoad();
    QString m_roleId;
    QList<TeamRules::Permission> m_catalog;
    QSet<QString> m_granted;
    bool m_loading = true;
    bool m_gone = false;
};
