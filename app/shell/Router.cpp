#include "Router.h"

#include "push/PushManager.h"

#include <QDirIterator>
#include <QHash>
#include <QRegularExpression>

#include <utility>

using Navigation::DeepLink;

namespace {

QString pendingId(DeepLink kind)
{
    const PushManager &push = PushManager::shared();
    switch (kind) {
    case DeepLink::Certificate:
        return push.pendingCertificateId();
    case DeepLink::QueueItem:
        return push.pendingQueueItemId();
    case DeepLink::Farm:
        return push.pendingFarmId();
    case DeepLink::Task:
        return push.pendingTaskId();
    }
    return {};
}

void clearPending(DeepLink kind)
{
    PushManager &push = PushManager::shared();
    switch (kind) {
    case DeepLink::Certificate:
        push.setPendingCertificateId({});
        break;
    case DeepLink::QueueItem:
        push.setPendingQueueItemId({});
        break;
    case DeepLink::Farm:
        push.setPendingFarmId({});
        break;
    case DeepLink::Task:
        push.setPendingTaskId({});
        break;
    }
}

} // namespace

Router::Router(QObject *parent) : QObject(parent)
{
    // While the root is shown, a new link is routed as it arrives; the farm
    // and task links are the overview's to open, but are checked here too.
    PushManager &push = PushManager::shared();
    const auto watch = [this](DeepLink kind) {
        return [this, kind] {
            if (m_rootShown && !pendingId(kind).isEmpty())
                route(kind);
        };
    };
    connect(&push, &PushManager::pendingCertificateIdChanged, this, watch(DeepLink::Certificate));
    connect(&push, &PushManager::pendingQueueItemIdChanged, this, watch(DeepLink::QueueItem));
    connect(&push, &PushManager::pendingFarmIdChanged, this, watch(DeepLink::Farm));
    connect(&push, &PushManager::pendingTaskIdChanged, this, watch(DeepLink::Task));
}

Router &Router::shared()
{
    static Router *instance = new Router;
    return *instance;
}

QStringList Router::visibleTabs() const
{
    QStringList keys;
    for (AppTab tab : Navigation::visibleTabs(m_permissionSet))
        keys.append(Navigation::keyFor(tab));
    return keys;
}

void Router::setPermissions(const QStringList &permissions)
{
    if (permissions == m_permissions)
        return;
    m_permissions = permissions;
    m_permissionSet = Navigation::permissionSet(permissions);
    emit permissionsChanged();
    // A refresh that takes away the shown tab's permission leaves that
    // screen: nothing stays on display that the user may no longer read.
    if (!Navigation::canOpen(m_tab, m_permissionSet))
        setTab(AppTab::Overview);
}

void Router::setTab(AppTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

void Router::selectTab(const QString &key)
{
    if (key.isEmpty()) {
        setTab(AppTab::Overview);
        return;
    }
    const auto tab = Navigation::tabForKey(key);
    if (!tab || !Navigation::canOpen(*tab, m_permissionSet))
        return;
    // The tab shown already: choosing it again goes back to its first page.
    if (*tab == m_tab) {
        popToRoot();
        return;
    }
    setTab(*tab);
}

QString Router::titleOf(const QString &key) const
{
    const auto tab = Navigation::tabForKey(key);
    return tab ? QString::fromUtf8(Navigation::info(*tab).title) : QString();
}

QString Router::shortTitleOf(const QString &key) const
{
    const auto tab = Navigation::tabForKey(key);
    return tab ? QString::fromUtf8(Navigation::info(*tab).shortTitle) : QString();
}

QString Router::symbolOf(const QString &key) const
{
    const auto tab = Navigation::tabForKey(key);
    return tab ? QString::fromUtf8(Navigation::info(*tab).symbol) : QString();
}

bool Router::route(DeepLink kind)
{
    if (pendingId(kind).isEmpty())
        return false;
    const auto target = Navigation::deepLinkTarget(kind, m_permissionSet);
    if (!target) {
        clearPending(kind);
        return false;
    }
    // Farm and task links stay pending for the overview, which opens them.
    if (kind == DeepLink::Certificate || kind == DeepLink::QueueItem)
        setTab(*target);
    return true;
}

bool Router::rootWillShow()
{
    m_tab = AppTab::Overview;
    emit tabChanged();
    // Certificate first, then the queue: when both wait, the queue wins.
    bool found = route(DeepLink::Certificate);
    found = route(DeepLink::QueueItem) || found;
    found = route(DeepLink::Farm) || found;
    found = route(DeepLink::Task) || found;
    if (const auto widgetTab = std::exchange(m_pendingWidgetTab, std::nullopt);
        widgetTab && !found && Navigation::canOpen(*widgetTab, m_permissionSet))
        setTab(*widgetTab);
    if (!m_rootShown) {
        m_rootShown = true;
        emit rootShownChanged();
    }
    return found;
}

void Router::rootDidHide()
{
    if (!m_rootShown)
        return;
    m_rootShown = false;
    emit rootShownChanged();
}

void Router::openWidgetRecord(const QString &widgetKind)
{
    const auto tab = Navigation::tabForWidget(widgetKind);
    if (!tab)
        return;
    if (!m_rootShown) {
        m_pendingWidgetTab = tab;
        return;
    }
    if (!Navigation::canOpen(*tab, m_permissionSet))
        return;
    setTab(*tab);
    popToRoot();
}

QString Router::rootViewUrl(const QString &key) const
{
    const auto tab = Navigation::tabForKey(key);
    return tab ? viewUrl(QString::fromUtf8(Navigation::info(*tab).rootView)) : QString();
}

QString Router::viewUrl(const QString &view)
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> found;
        // The app's screens, and the design labs' module beside them.
        for (const QString &module : {QStringLiteral(":/Tilmora"), QStringLiteral(":/TilmoraLabs")}) {
            QDirIterator it(module, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                found.insert(it.fileInfo().completeBaseName(), QStringLiteral("qrc") + path);
            }
        }
        return found;
    }();
    return files.value(view);
}

void Router::push(const QString &view, const QVariantMap &properties)
{
    const QString url = viewUrl(view);
    if (url.isEmpty()) {
        qWarning("Router: not a view name: %s", qPrintable(view));
        return;
    }
    emit pushRequested(url, properties);
}

void Router::popToRoot()
{
    emit popToRootRequested();
}
