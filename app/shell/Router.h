#pragma once

#include "Navigation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Owns the selected root tab and the pages pushed onto it, and routes the
// deep links that PushManager holds. Tabs and deep links pass the one
// permission table of Navigation, so no route opens a screen the acting user
// may not see: a link the permissions refuse is cleared unopened.
class Router : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tab READ tab WRITE selectTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList permissions READ permissions WRITE setPermissions NOTIFY permissionsChanged)
    Q_PROPERTY(QStringList visibleTabs READ visibleTabs NOTIFY permissionsChanged)
    Q_PROPERTY(bool rootShown READ rootShown NOTIFY rootShownChanged)

public:
    explicit Router(QObject *parent = nullptr);
    static Router &shared();

    QString tab() const { return Navigation::keyFor(m_tab); }
    AppTab currentTab() const { return m_tab; }
    QStringList permissions() const { return m_permissions; }
    QStringList visibleTabs() const;

    bool rootShown() const { return m_rootShown; }

    void setPermissions(const QStringList &permissions);

    // Selects a tab by key. An empty key (a deselected sidebar row) selects
    // the overview; a tab the permissions do not open is refused.
    Q_INVOKABLE void selectTab(const QString &key);

    // Title and symbol of a tab for the sidebar.
    Q_INVOKABLE QString titleOf(const QString &key) const;
    Q_INVOKABLE QString shortTitleOf(const QString &key) const;
    Q_INVOKABLE QString symbolOf(const QString &key) const;
    // The root screen of a tab, or an empty URL while that screen is not built.
    Q_INVOKABLE QString rootViewUrl(const QString &key) const;

    // The signed-in root calls this each time it appears: the tab returns to
    // the overview and links that were already pending are routed. True when
    // any link was pending (then no first-run presentations are shown).
    Q_INVOKABLE bool rootWillShow();
    // A click on a widget of the board: its screen's tab, at its root, when
    // the permissions open it; before the signed-in root shows, once it does.
    void openWidgetRecord(const QString &widgetKind);
    Q_INVOKABLE void rootDidHide();

    // Pushes the view named `view` (its QML file name without ".qml") onto
    // the current tab's stack, with its required properties.
    Q_INVOKABLE void push(const QString &view, const QVariantMap &properties = {});
    Q_INVOKABLE void popToRoot();

    // The module's file of a view by its name ("FarmsView"), wherever it
    // lives in the module's folders; empty when there is none.
    static QString viewUrl(const QString &view);
    Q_INVOKABLE QString viewUrlOf(const QString &view) const { return viewUrl(view); }

signals:
    void tabChanged();
    void permissionsChanged();
    void rootShownChanged();
    void pushRequested(const QString &url, const QVariantMap &properties);
    void popToRootRequested();

private:
    void setTab(AppTab tab);
    // Routes one pending link of PushManager; a link the permissions refuse
    // is cleared.
    bool route(Navigation::DeepLink kind);

    AppTab m_tab = AppTab::Overview;
    QStringList m_permissions;
    QSet<QString> m_permissionSet;
    bool m_rootShown = false;
    std::optional<AppTab> m_pendingWidgetTab;
};
