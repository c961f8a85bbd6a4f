#include "overview/OverviewControls.h"

#include "shell/Navigation.h"

namespace OverviewControls {

namespace {
QStringList keys(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *k : list)
        out.append(QString::fromLatin1(k));
    return out;
}
} // namespace

bool allows(const Gate &gate, const Context &context)
{
    if (!gate.anyOf.isEmpty()) {
        bool any = false;
        for (const QString &key : gate.anyOf)
            any = any || context.permissions.contains(key);
        if (!any)
            return false;
    }
    switch (gate.condition) {
    case Condition::None:
        return true;
    case Condition::FarmInReach:
        return context.farmInReach;
    case Condition::FarmSelected:
        return context.farmSelected;
    case Condition::CrewOperators:
        return context.crewOperators;
    case Condition::SeveralOrganizations:
        return context.organizationCount >= 2;
    case Condition::SoleMember:
        return context.memberCount == 1;
    }
    return false;
}

bool opens(const QString &target, const Context &context)
{
    if (!target.startsWith(QLatin1String("tab.")))
        return true;
    const auto tab = Navigation::tabForKey(target.mid(4));
    return tab && Navigation::canOpen(*tab, context.permissions);
}

bool offers(const QuickAction &action, const Context &context)
{
    return allows(action.gate, context) && opens(QString::fromLatin1(action.target), context);
}

const QList<MenuEntry> &menu()
{
    using K = MenuEntry::Kind;
    static const QList<MenuEntry> kMenu = {
        {K::Button, QT_TR_NOOP("Help & how-to"), "questionmark.circle", {}, "showHelp"},
        {K::Lock, QT_TR_NOOP("Switch user"), "person.2.fill", {{}, Condition::CrewOperators}, "presentLock"},
        {K::Organizations,
         QT_TR_NOOP("Organization"),
         "checkmark",
         {{}, Condition::SeveralOrganizations},
         "switchOrganization"},
        {K::Button, QT_TR_NOOP("Add farm"), "leaf", {keys({"farms.create"})}, "showAddFarm"},
        {K::Button,
         QT_TR_NOOP("Metrc prep checklist"),
         "checklist.checked",
         {keys({"compliance.read"}), Condition::FarmInReach},
         "showChecklist"},
        {K::Button,
         QT_TR_NOOP("History & undo"),
         "clock.arrow.circlepath",
         {keys({"plants.read", "audit.read"})},
         "showHistory"},
        {K::Button, QT_TR_NOOP("Tasks"), "list.bullet.clipboard", {keys({"tasks.read"})}, "showTasks"},
        {K::Button, QT_TR_NOOP("Physical counts"), "list.clipboard", {keys({"counts.read"})}, "showPhysicalCounts"},
        {K::Button, QT_TR_NOOP("Diagnosis history"), "cross.case", {keys({"plants.read"})}, "showDiagnosisHistory"},
        {K::Button, QT_TR_NOOP("Team & invites"), "person.2", {keys({"team.read"})}, "showTeam"},
        {K::Button, QT_TR_NOOP("Crew & devices"), "person.2.badge.key", {keys({"crew.manage"})}, "showCrew"},
        {K::Button, QT_TR_NOOP("Documents"), "folder", {keys({"documents.read"})}, "showDocuments"},
        {K::Button, QT_TR_NOOP("Email templates"), "envelope", {keys({"settings.read"})}, "showEmailTemplates"},
        {K::Languages, QT_TR_NOOP("Language"), "checkmark", {}, "setLanguage"},
        {K::Button, QT_TR_NOOP("App settings & updates"), "gearshape", {}, "showAppSettings"},
        {K::SignOut, QT_TR_NOOP("Sign out"), "", {}, "signOut"},
    };
    return kMenu;
}

const QList<QuickAction> &quickActions()
{
    static const QList<QuickAction> kActions = {
        {QT_TR_NOOP("Add plants"), "plus", true, true, {keys({"plants.create"})}, "showAddPlants"},
        {QT_TR_NOOP("Scan tag"), "barcode.viewfinder", false, true, {keys({"plants.read"})}, "showScan"},
        {QT_TR_NOOP("Diagnose"),
         "cross.case",
         false,
         true,
         {keys({"plants.create"}), Condition::FarmInReach},
         "showDiagnose"},
        // The harvest action starts from the plant register, where plants are
        // picked, so it is offered only where that tab opens.
        {QT_TR_NOOP("Harvest"), "scalemass", false, true, {keys({"harvests.create"})}, "tab.plants"},
        {QT_TR_NOOP("Metrc"), "checklist", false, false, {keys({"compliance.read"})}, "tab.queue"},
        {QT_TR_NOOP("Tasks"), "list.bullet.clipboard", false, true, {keys({"tasks.read"})}, "showTasks"},
        {QT_TR_NOOP("Count"), "list.clipboard", false, true, {keys({"counts.read"})}, "showPhysicalCounts"},
    };
    return kActions;
}

const QList<SetupStepSpec> &setupSteps()
{
    using D = SetupStepSpec::Done;
    static const QList<SetupStepSpec> kSteps = {
        {"space",
         {keys({"locations.create"})},
         D::SpacesLoaded,
         QT_TR_NOOP("Add a space"),
         QT_TR_NOOP("Spaces added"),
         QT_TR_NOOP("Greenhouses, rooms, or areas where plants live"),
         "square.split.bottomrightquarter",
         "",
         false},
        {"plants",
         {keys({"plants.create"})},
         D::PlantsLiving,
         QT_TR_NOOP("Add your first plants"),
         QT_TR_NOOP("Plants added"),
         QT_TR_NOOP("Register plants or batches to start tracking"),
         "camera.macro",
         "showAddPlants",
         false},
        {"tags",
         {keys({"tags.create"})},
         D::TagsOnHand,
         QT_TR_NOOP("Add Metrc tags"),
         QT_TR_NOOP("Tags on hand"),
         QT_TR_NOOP("Issue or request plant and package tags"),
         "tag.fill",
         "showTagsPage",
         false},
        {"sitePlan",
         {keys({"siteplans.create"}), Condition::FarmSelected},
         D::SitePlan,
         QT_TR_NOOP("Upload site plan"),
         QT_TR_NOOP("Site plan added"),
         QT_TR_NOOP("A map or floor plan of your greenhouses and rooms"),
         "map",
         "sitePlan",
         true},
        {"invite",
         {keys({"team.invite"}), Condition::SoleMember},
         D::Never,
         QT_TR_NOOP("Invite your team"),
         QT_TR_NOOP("Invite your team"),
         QT_TR_NOOP("You're the only member \u2014 invite teammates to help run the farm"),
         "person.2.fill",
         "showTeam",
         false},
    };
    return kSteps;
}

QStringList visibleMenuTitles(const Context &context)
{
    QStringList out;
    for (const MenuEntry &e : menu()) {
        if (allows(e.gate, context))
            out.append(QString::fromUtf8(e.title));
    }
    return out;
}

QStringList visibleQuickActionTitles(const Context &context)
{
    QStringList out;
    for (const QuickAction &a : quickActions()) {
        if (offers(a, context))
            out.append(QString::fromUtf8(a.title));
    }
    return out;
}

QStringList listedSetupStepIds(const Context &context)
{
    QStringList out;
    for (const SetupStepSpec &s : setupSteps()) {
        if (allows(s.gate, context))
            out.append(QString::fromLatin1(s.id));
    }
    return out;
}

bool reloadsOnClose(const QString &flag)
{
    static const QSet<QString> kReloading = {QStringLiteral("showHistory"), QStringLiteral("showCertificates"),
                                             QStringLiteral("showTasks"), QStringLiteral("showPhysicalCounts")};
    return kReloading.contains(flag);
}

} // namespace OverviewControls
