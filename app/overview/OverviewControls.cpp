#include "overview/OverviewControls.h"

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

const QList<MenuEntry> &menu()
{
    using K = MenuEntry::Kind;
    static const QList<MenuEntry> kMenu = {
        {K::Button, "Help & how-to", "questionmark.circle", {}, "showHelp"},
        {K::Lock, "Switch user", "person.2.fill", {{}, Condition::CrewOperators}, "presentLock"},
        {K::Organizations, "Organization", "checkmark", {{}, Condition::SeveralOrganizations}, "switchOrganization"},
        {K::Button, "Add farm", "leaf", {keys({"farms.create"})}, "showAddFarm"},
        {K::Button,
         "Metrc prep checklist",
         "checklist.checked",
         {keys({"compliance.read"}), Condition::FarmInReach},
         "showChecklist"},
        {K::Button, "History & undo", "clock.arrow.circlepath", {keys({"plants.read", "audit.read"})}, "showHistory"},
        {K::Button, "Tasks", "list.bullet.clipboard", {keys({"tasks.read"})}, "showTasks"},
        {K::Button, "Physical counts", "list.clipboard", {keys({"counts.read"})}, "showPhysicalCounts"},
        {K::Button, "Diagnosis history", "cross.case", {keys({"plants.read"})}, "showDiagnosisHistory"},
        {K::Button, "Team & invites", "person.2", {keys({"team.read"})}, "showTeam"},
        {K::Button, "Crew & devices", "person.2.badge.key", {keys({"crew.manage"})}, "showCrew"},
        {K::Button, "Documents", "folder", {keys({"documents.read"})}, "showDocuments"},
        {K::Button, "Email templates", "envelope", {keys({"settings.read"})}, "showEmailTemplates"},
        {K::Languages, "Language", "checkmark", {}, "setLanguage"},
        {K::Button, "App settings & updates", "gearshape", {}, "showAppSettings"},
        {K::SignOut, "Sign out", "", {}, "signOut"},
    };
    return kMenu;
}

const QList<QuickAction> &quickActions()
{
    static const QList<QuickAction> kActions = {
        {"Add plants", "plus", true, true, {keys({"plants.create"})}, "showAddPlants"},
        {"Scan tag", "barcode.viewfinder", false, true, {keys({"plants.read"})}, "showScan"},
        {"Diagnose", "cross.case", false, true, {keys({"plants.create"}), Condition::FarmInReach}, "showDiagnose"},
        // The harvest action starts from the plant register, where plants are picked.
        {"Harvest", "scalemass", false, true, {keys({"harvests.create"})}, "tab.plants"},
        {"Metrc", "checklist", false, false, {keys({"compliance.read"})}, "tab.queue"},
        {"Tasks", "list.bullet.clipboard", false, true, {keys({"tasks.read"})}, "showTasks"},
        {"Count", "list.clipboard", false, true, {keys({"counts.read"})}, "showPhysicalCounts"},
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
         "Add a space",
         "Spaces added",
         "Greenhouses, rooms, or areas where plants live",
         "square.split.bottomrightquarter",
         "",
         false},
        {"plants",
         {keys({"plants.create"})},
         D::PlantsLiving,
         "Add your first plants",
         "Plants added",
         "Register plants or batches to start tracking",
         "camera.macro",
         "showAddPlants",
         false},
        {"tags",
         {keys({"tags.create"})},
         D::TagsOnHand,
         "Add Metrc tags",
         "Tags on hand",
         "Issue or request plant and package tags",
         "tag.fill",
         "showTagsPage",
         false},
        {"sitePlan",
         {keys({"siteplans.create"}), Condition::FarmSelected},
         D::SitePlan,
         "Upload site plan",
         "Site plan added",
         "A map or floor plan of your greenhouses and rooms",
         "map",
         "sitePlan",
         true},
        {"invite",
         {keys({"team.invite"}), Condition::SoleMember},
         D::Never,
         "Invite your team",
         "Invite your team",
         "You're the only member \u2014 invite teammates to help run the farm",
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
        if (allows(a.gate, context))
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
