#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The root tabs, in declaration order.
enum class AppTab { Overview, Spaces, Plants, Harvests, Queue, Certificates, Settings };

// Which tabs and deep links a permission set opens. Every gate of the root
// navigation reads this one table, so the sidebar, tab switches and push
// deep links can never disagree.
namespace Navigation {

struct TabInfo
{
    AppTab tab;
    const char *key;        // stable name, also used by TL_SCREENSHOT_TAB
    const char *title;      // shown through the translator
    const char *shortTitle; // the narrow window's tab bar label, translated too
    const char *symbol;     // symbol name, mapped to the icon font
    const char *permission; // empty: always open
    const char *rootView;   // the screen at the root of the tab's stack
};

const QList<TabInfo> &tabs();
const TabInfo &info(AppTab tab);
std::optional<AppTab> tabForKey(const QString &key);
QString keyFor(AppTab tab);

// Sidebar entries in their order (overview, spaces, harvests, queue, plants,
// certificates); settings has a section of its own and is never among them.
QList<AppTab> visibleTabs(const QSet<QString> &permissions);

// Whether a tab may be shown at all: the visible tabs and settings.
bool canOpen(AppTab tab, const QSet<QString> &permissions);

// The kinds of push deep link and where each one leads.
enum class DeepLink { Certificate, QueueItem, Farm, Task };

struct DeepLinkInfo
{
    DeepLink kind;
    const char *key; // the payload key without "_id": certificate, queue_item, premises, task
    AppTab tab;      // the tab whose screen opens the record
    const char *permission;
};

const QList<DeepLinkInfo> &deepLinks();
std::optional<DeepLink> deepLinkForKey(const QString &key);

// The tab a deep link opens, or nothing when the permissions do not allow
// the screen it leads to.
std::optional<AppTab> deepLinkTarget(DeepLink kind, const QSet<QString> &permissions);

QSet<QString> permissionSet(const QStringList &permissions);

// The tab whose screen holds what a widget of the board shows (its kind, as
// "PlantCensusWidget"), or nothing for a kind this app does not know.
std::optional<AppTab> tabForWidget(const QString &widgetKind);

} // namespace Navigation
