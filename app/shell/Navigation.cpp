#include "Navigation.h"

namespace {

// Declaration order of AppTab.
const QList<Navigation::TabInfo> kTabs = {
    {AppTab::Overview, "overview", QT_TR_NOOP("Overview"), QT_TR_NOOP("Overview"), "square.grid.2x2", "",
     "OverviewView"},
    {AppTab::Spaces, "spaces", QT_TR_NOOP("Spaces"), QT_TR_NOOP("Spaces"), "square.split.bottomrightquarter",
     "locations.read", "FarmsView"},
    {AppTab::Plants, "plants", QT_TR_NOOP("Plant Search"), QT_TR_NOOP("Plants"), "camera.macro", "plants.read",
     "PlantsView"},
    {AppTab::Harvests, "harvests", QT_TR_NOOP("Harvests"), QT_TR_NOOP("Harvests"), "scalemass", "harvests.read",
     "HarvestsView"},
    {AppTab::Queue, "queue", QT_TR_NOOP("Metrc Queue"), QT_TR_NOOP("Queue"), "checklist", "compliance.read",
     "QueueView"},
    {AppTab::Certificates, "certificates", QT_TR_NOOP("Certificates"), QT_TR_NOOP("Certs"), "checkmark.seal",
     "certificates.read", "CertificatesView"},
    {AppTab::Settings, "settings", QT_TR_NOOP("App Settings"), QT_TR_NOOP("Settings"), "gearshape", "",
     "AppSettingsView"},
};

// The sidebar lists plant search after the Metrc queue.
const QList<AppTab> kSidebarOrder = {AppTab::Overview, AppTab::Spaces, AppTab::Harvests,
                                     AppTab::Queue,    AppTab::Plants, AppTab::Certificates};

// Farm pages and task sheets open from the overview, so those links lead there.
const QList<Navigation::DeepLinkInfo> kDeepLinks = {
    {Navigation::DeepLink::Certificate, "certificate", AppTab::Certificates, "certificates.read"},
    {Navigation::DeepLink::QueueItem, "queue_item", AppTab::Queue, "compliance.read"},
    {Navigation::DeepLink::Farm, "premises", AppTab::Overview, "locations.read"},
    {Navigation::DeepLink::Task, "task", AppTab::Overview, "tasks.read"},
};

// A widget of the board opens the screen its figures come from: water tanks
// and drying rooms are spaces.
const QList<QPair<const char *, AppTab>> kWidgetTabs = {
    {"FarmOverviewWidget", AppTab::Overview},  {"TeamActivityWidget", AppTab::Overview},
    {"TagInventoryWidget", AppTab::Overview},  {"WaterStorageWidget", AppTab::Spaces},
    {"WaterUsageWidget", AppTab::Spaces},      {"DryingRoomWidget", AppTab::Spaces},
    {"PlantCensusWidget", AppTab::Plants},     {"PlantAttentionWidget", AppTab::Plants},
    {"HarvestSeasonWidget", AppTab::Harvests},
};

bool allowed(const char *permission, const QSet<QString> &permissions)
{
    return *permission == '\0' || permissions.contains(QLatin1String(permission));
}

} // namespace

const QList<Navigation::TabInfo> &Navigation::tabs()
{
    return kTabs;
}

const Navigation::TabInfo &Navigation::info(AppTab tab)
{
    return kTabs.at(int(tab));
}

std::optional<AppTab> Navigation::tabForKey(const QString &key)
{
    for (const TabInfo &entry : kTabs) {
        if (key == QLatin1String(entry.key))
            return entry.tab;
    }
    return std::nullopt;
}

QString Navigation::keyFor(AppTab tab)
{
    return QLatin1String(info(tab).key);
}

QList<AppTab> Navigation::visibleTabs(const QSet<QString> &permissions)
{
    QList<AppTab> result;
    for (AppTab tab : kSidebarOrder) {
        if (allowed(info(tab).permission, permissions))
            result.append(tab);
    }
    return result;
}

bool Navigation::canOpen(AppTab tab, const QSet<QString> &permissions)
{
    return allowed(info(tab).permission, permissions);
}

const QList<Navigation::DeepLinkInfo> &Navigation::deepLinks()
{
    return kDeepLinks;
}

std::optional<Navigation::DeepLink> Navigation::deepLinkForKey(const QString &key)
{
    for (const DeepLinkInfo &entry : kDeepLinks) {
        if (key == QLatin1String(entry.key))
            return entry.kind;
    }
    return std::nullopt;
}

std::optional<AppTab> Navigation::deepLinkTarget(DeepLink kind, const QSet<QString> &permissions)
{
    for (const DeepLinkInfo &entry : kDeepLinks) {
        if (entry.kind == kind)
            return allowed(entry.permission, permissions) && canOpen(entry.tab, permissions)
                       ? std::optional<AppTab>(entry.tab)
                       : std::nullopt;
    }
    return std::nullopt;
}

std::optional<AppTab> Navigation::tabForWidget(const QString &widgetKind)
{
    for (const auto &[kind, tab] : kWidgetTabs) {
        if (widgetKind == QLatin1String(kind))
            return tab;
    }
    return std::nullopt;
}

QSet<QString> Navigation::permissionSet(const QStringList &permissions)
{
    return QSet<QString>(permissions.begin(), permissions.end());
}
