#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The dashboard's controls as data: the More menu, the quick actions and the
// getting-started steps, each with its permission gate and its target. A target
// names what activating the control does: a presentation flag of the dashboard
// ("showTasks"), a root tab ("tab.queue"), or an operation of a shared object
// ("presentLock", "switchOrganization", "setLanguage", "signOut").
namespace OverviewControls {

// A condition beyond the permission keys.
enum class Condition {
    None,
    FarmInReach,          // a selected farm, else a loaded farm
    FarmSelected,         // a farm chosen in the farm scope
    CrewOperators,        // the device has crew operators and a lock screen to switch them on
    SeveralOrganizations, // the user belongs to two or more organizations
    SoleMember,           // the organization has exactly one member
};

struct Gate
{
    QStringList anyOf; // empty: no permission needed
    Condition condition = Condition::None;
};

struct Context
{
    QSet<QString> permissions;
    bool farmInReach = false;
    bool farmSelected = false;
    bool crewOperators = false;
    int organizationCount = 0;
    int memberCount = 0;
};

bool allows(const Gate &gate, const Context &context);

// One entry of the More menu. Kinds other than "button" expand into sections.
struct MenuEntry
{
    enum class Kind { Button, Lock, Organizations, Languages, SignOut };
    Kind kind;
    const char *title; // English; the lock entry's title depends on the operator session
    const char *symbol;
    Gate gate;
    const char *target;
};
const QList<MenuEntry> &menu();

struct QuickAction
{
    const char *title;
    const char *symbol;
    bool prominent;
    bool translated; // "Metrc" is a name and stays as it is
    Gate gate;
    const char *target;
};
const QList<QuickAction> &quickActions();

// Whether a target can be reached: a root tab only where the permissions
// open it; every other target opens its own screen.
bool opens(const QString &target, const Context &context);
// A quick action is offered when its gate allows it and its target opens.
bool offers(const QuickAction &action, const Context &context);

// Getting-started steps: when each is listed, what makes it done, its texts.
struct SetupStepSpec
{
    enum class Done { SpacesLoaded, PlantsLiving, TagsOnHand, SitePlan, Never };
    const char *id;
    Gate gate;
    Done done;
    const char *openTitle;
    const char *doneTitle;
    const char *detail;
    const char *symbol;
    const char *target; // empty: the row is a link to the farm page
    bool skippable;     // offers "Skip" while the farm has no site plan
};
const QList<SetupStepSpec> &setupSteps();

// Titles of the gated controls that pass, in order (for tests and the view).
QStringList visibleMenuTitles(const Context &context);
QStringList visibleQuickActionTitles(const Context &context);
QStringList listedSetupStepIds(const Context &context);

// Which presentation flags reload the dashboard when their screen closes.
bool reloadsOnClose(const QString &flag);

} // namespace OverviewControls
