#pragma once

#include "ScreenModel.h"
#include "models/HarvestBatch.h"
#include "models/Location.h"
#include "models/Plant.h"
#include "overview/OverviewDashboard.h"
#include "overview/OverviewReads.h"
#include "overview/OverviewState.h"

#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppModel;

// The home tab: the organization's or the selected farm's numbers, loaded with
// thirteen concurrent reads behind the cached copy of the last load, and the
// cards, tiles, menu, quick actions, setup steps and search built from them.
//
// Controls never open screens themselves: activate(target) either asks for a
// root tab (tabRequested) or presents a screen (openRequested with the screen's
// name and arguments); the view hands both to the router and reports the
// screen's closing with dismissed(target), which reloads where that is due.
class OverviewViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY dashboardChanged)
    // Some reads of the last load failed: the numbers shown for them are older.
    Q_PROPERTY(bool staleNotice READ staleNotice NOTIFY dashboardChanged)
    // What became of the record a tapped notice named when it cannot be opened; it
    // stays while the dashboard reloads, until the next notice is opened.
    Q_PROPERTY(QString noticeLine READ noticeLine NOTIFY dashboardChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY dashboardChanged)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY dashboardChanged)
    // The quick actions and the More menu change only when what they hold does:
    // the dashboard's reloads would otherwise make their items anew under a
    // person's pointer (an open menu's item gone as it is clicked).
    Q_PROPERTY(QVariantList quickActions READ quickActions NOTIFY controlsChanged)
    // The farms, spaces and cultivars the dashboard read: the Add plants sheet
    // binds to them, as its quick action is offered before they land.
    Q_PROPERTY(QVariantList farmList READ farmList NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList spaceList READ spaceList NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList cultivarList READ cultivarList NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList banners READ banners NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList statTiles READ statTiles NOTIFY dashboardChanged)
    Q_PROPERTY(bool showFarmsSection READ showFarmsSection NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList farms READ farmRows NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList urgentCertificates READ urgentCertificateRows NOTIFY dashboardChanged)
    Q_PROPERTY(bool showEmptyState READ showEmptyState NOTIFY dashboardChanged)
    Q_PROPERTY(bool canAddFarm READ canAddFarm NOTIFY dashboardChanged)
    Q_PROPERTY(bool showGettingStarted READ showGettingStarted NOTIFY dashboardChanged)
    Q_PROPERTY(QString gettingStartedSubtitle READ gettingStartedSubtitle NOTIFY dashboardChanged)
    // The open steps only; `setupDone` of `setupTotal` feed the progress row.
    Q_PROPERTY(QVariantList setupSteps READ setupStepRows NOTIFY dashboardChanged)
    Q_PROPERTY(int setupDone READ setupDone NOTIFY dashboardChanged)
    Q_PROPERTY(int setupTotal READ setupTotal NOTIFY dashboardChanged)
    Q_PROPERTY(QVariantList menuItems READ menuItems NOTIFY controlsChanged)
    Q_PROPERTY(bool showBell READ showBell NOTIFY dashboardChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY dashboardChanged)

    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(bool searchError READ searchError NOTIFY searchChanged)
    // [{title, rows: [{title, subtitle, symbol, tint, screen, id}]}] in the order Plants, Harvests, Spaces.
    Q_PROPERTY(QVariantList searchGroups READ searchGroups NOTIFY searchChanged)

public:
    explicit OverviewViewModel(QObject *parent = nullptr);
    ~OverviewViewModel() override;

    // The display task: cached copy, load, then the pending farm and task links.
    Q_INVOKABLE void appear();
    // A reload (refresh button, a sheet's change callback).
    Q_INVOKABLE void reload();
    // Runs a control's target ("showTasks", "tab.queue", "switchOrganization", ...).
    Q_INVOKABLE void activate(const QString &target, const QString &argument = {});
    // The screen presented for `target` closed.
    Q_INVOKABLE void dismissed(const QString &target);
    // The dashboard is shown again after a screen it opened: that screen closed.
    Q_INVOKABLE void returned();
    Q_INVOKABLE void dismissGettingStarted();
    Q_INVOKABLE void skipSitePlanStep();
    Q_INVOKABLE void retrySearch();
    // A tag typed in the search field's tag sheet.
    Q_INVOKABLE void handleScannedTag(const QString &tag);
    // A notice tapped in the notification inbox: returns whether it was routed.
    Q_INVOKABLE bool routeNotice(const QString &kind, const QString &entityType, const QString &entityId);
    // Whether routeNotice would route such a notice: the inbox closes before it opens its record.
    Q_INVOKABLE static bool opensRecord(const QString &kind, const QString &entityType, const QString &entityId);
    // The inbox changed a read state: the bell's count is read again.
    Q_INVOKABLE void refreshBadge();

    // C++ side, for the view's owner and tests.
    QCoro::Task<> load();
    void hydrate();
    QCoro::Task<> consumePendingFarm();
    void consumePendingTask();
    QCoro::Task<> runSearch();
    QCoro::Task<> openScannedPlant(QString code);
    QCoro::Task<> refreshUnreadCount();

    const OverviewState &dashboard() const { return m_state; }
    bool loading() const { return m_loading; }
    bool staleNotice() const { return m_stale; }
    QString noticeLine() const { return m_noticeLine; }
    bool gettingStartedDismissed() const { return m_gettingStartedDismissed; }
    bool sitePlanSkipped() const { return m_sitePlanSkipped; }
    QString presented() const { return m_presented; }
    QString focusTaskId() const { return m_focusTaskId; }
    QString diagnosePremisesId() const;

    QString headerTitle() const;
    QString headerSubtitle() const;
    QVariantList quickActions() const { return m_quickActions; }
    QVariantList farmList() const;
    QVariantList spaceList() const;
    QVariantList cultivarList() const;
    QVariantList banners() const;
    QVariantList statTiles() const;
    bool showFarmsSection() const;
    QVariantList farmRows() const;
    QVariantList urgentCertificateRows() const;
    bool showEmptyState() const;
    bool canAddFarm() const;
    bool showGettingStarted() const;
    QString gettingStartedSubtitle() const;
    QVariantList setupStepRows() const;
    int setupDone() const;
    int setupTotal() const;
    QVariantList menuItems() const { return m_menuItems; }
    bool showBell() const;
    QString badgeText() const;

    QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    bool isSearching() const;
    bool searching() const { return m_searching; }
    bool searchError() const { return m_searchError; }
    QVariantList searchGroups() const;

signals:
    void dashboardChanged();
    void controlsChanged();
    void searchChanged();
    // A load applied its result or its error (a load that was overtaken does neither).
    void loadFinished();
    // The root should select this tab ("plants", "harvests", "queue", ...).
    void tabRequested(const QString &tab);
    // Present a screen; `target` is what dismissed() is later called with. `title`
    // and `symbol` name the screen on its stand-in page while it is not built.
    void openRequested(const QString &screen, const QString &target, const QVariantMap &arguments, const QString &title,
                       const QString &symbol);

private:
    AppModel *app() const;
    QVariantList buildQuickActions() const;
    QVariantList buildMenuItems() const;
    // Rebuilds the quick actions and the menu; controlsChanged when either differs.
    void refreshControls();
    OverviewReads::Scope captureScope() const;
    // `scope` with the farm the one-farm reads ask about, taken from `state`'s farms
    // (static: a load calls it after a wait, when the screen may be gone).
    static OverviewReads::Scope scopeInReach(OverviewReads::Scope scope, const OverviewState &state);
    OverviewControls::Context controlContext() const;
    QList<OverviewDashboard::SetupStep> currentSetupSteps() const;
    void readStoredChoices();
    void present(const QString &target, const QVariantMap &arguments = {});

    OverviewState m_state;
    QString m_stateScope; // the cache scope the values above belong to
    bool m_loading = true;
    bool m_stale = false;
    QString m_noticeLine;
    bool m_gettingStartedDismissed = false;
    bool m_sitePlanSkipped = false;
    QString m_presented;
    QString m_focusTaskId;
    QVariantList m_quickActions;
    QVariantList m_menuItems;
    std::optional<Premises> m_autoOpenFarmRow;

    QString m_search;
    QList<Plant> m_searchPlants;
    QList<HarvestBatch> m_searchHarvests;
    QList<Location> m_searchLocations;
    bool m_searching = false;
    bool m_searchError = false;
    QTimer m_searchDelay;
};
