#pragma once

#include "PlantRegisterRows.h"
#include "PlantSelection.h"
#include "PlantsQuery.h"
#include "ScreenModel.h"
#include "Tags/TagSource.h"
#include "models/Cultivar.h"
#include "models/Location.h"

#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The plant register (Plant Search tab): the organization's lots or plants
// narrowed by stage, space, farm, search text or one lot, 500 rows a page;
// selection row by row, of all matches or by tag range; and the bulk actions,
// which turn the selection into the input of another screen's sheet.
//
// Sheets are opened by name: sheetRequested(name, properties, action) asks the
// view to present one; the view reports its result with actionFinished(action, value).
class PlantsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *plantRows READ plantRowsObject CONSTANT)
    Q_PROPERTY(QObject *batchRows READ batchRowsObject CONSTANT)
    Q_PROPERTY(QString stageFilter READ stageFilter WRITE setStageFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString locationFilter READ locationFilter WRITE setLocationFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY viewChanged)
    Q_PROPERTY(QString viewMode READ viewMode WRITE setViewMode NOTIFY viewChanged)
    Q_PROPERTY(bool groupedView READ groupedView NOTIFY viewChanged)
    Q_PROPERTY(bool hasBatchFilter READ hasBatchFilter NOTIFY viewChanged)
    Q_PROPERTY(QString batchFilterTagLabel READ batchFilterTagLabel NOTIFY viewChanged)
    Q_PROPERTY(int batchFilterCount READ batchFilterCount NOTIFY viewChanged)
    // Said under the lot chip once none of the lot's plants stand anywhere.
    Q_PROPERTY(QString batchFilterGoneLine READ batchFilterGoneLine NOTIFY viewChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadingChanged)
    Q_PROPERTY(bool rowsEmpty READ rowsEmpty NOTIFY loadingChanged)
    Q_PROPERTY(int rowCount READ currentRowCount NOTIFY loadingChanged)
    // Selection mode, the selected rows and the plants they stand for.
    Q_PROPERTY(PlantSelection *selection READ selectionObject CONSTANT)
    Q_PROPERTY(bool selectingAll READ selectingAll NOTIFY selectionChanged)
    Q_PROPERTY(bool selectingRange READ selectingRange NOTIFY selectionChanged)
    Q_PROPERTY(bool resolvingAction READ resolvingAction NOTIFY selectionChanged)
    // The line under the bulk bar: follows the selection, the view, what is offered and the language.
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    Q_PROPERTY(bool allMatchingSelected READ allMatchingSelected NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList stageOptions READ stageOptions CONSTANT)
    Q_PROPERTY(QVariantList locationFilterOptions READ locationFilterOptions NOTIFY lookupsChanged)
    // The spaces and cultivars the list read: the Add plants sheet binds to
    // them, as it may open before they land.
    Q_PROPERTY(QVariantList spaceList READ spaceList NOTIFY lookupsChanged)
    Q_PROPERTY(QVariantList cultivarList READ cultivarList NOTIFY lookupsChanged)
    Q_PROPERTY(QString tagRangeFirstAvailable READ tagRangeFirstAvailable NOTIFY tagRangeFirstAvailableChanged)
    // Suggestions for the tag range sheet: tags in the register's current scope.
    Q_PROPERTY(TagSource *tagSource READ tagSourceObject CONSTANT)
    // What the person may do on the farms the list shows (the selected farm, or
    // all of them), and with the selection: only where every selected row's farm allows it.
    Q_PROPERTY(bool canAddPlants READ canAddPlants NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canUpdateSelection READ canUpdateSelection NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canHarvestSelection READ canHarvestSelection NOTIFY capabilitiesChanged)

public:
    static constexpr int kPageSize = 500;
    static constexpr int kRangePageSize = 1000;
    // Select All reads the rest of the list in pages this large: far fewer round
    // trips, each page still one range of the register's index, and no more rows
    // than a hosted project answers one read with.
    static constexpr int kSelectAllPageSize = 1000;
    // The most plants one plant procedure takes in a call.
    static constexpr qint64 kMaxPlantsAtOnce = 10000;
    // The register's refusal of a bulk action over `count` plants; nothing when it may go ahead.
    static std::optional<QString> tooManyPlants(qint64 count);

    explicit PlantsViewModel(QObject *parent = nullptr);
    ~PlantsViewModel() override;

    QObject *plantRowsObject() { return &m_plants; }
    QObject *batchRowsObject() { return &m_batches; }
    const PlantRegisterRows &plants() const { return m_plants; }
    const BatchRegisterRows &batches() const { return m_batches; }

    QString stageFilter() const { return m_stageFilter; }
    void setStageFilter(const QString &stage);
    QString locationFilter() const { return m_locationFilter; }
    void setLocationFilter(const QString &id);
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    QString viewMode() const { return m_viewMode; }
    void setViewMode(const QString &mode);
    bool groupedView() const;
    bool isDefaultGrouped() const;
    bool hasBatchFilter() const { return m_batchFilter.has_value(); }
    QString batchFilterTagLabel() const;
    QString batchFilterGoneLine() const;
    int batchFilterCount() const { return m_batchFilter ? int(m_batchFilter->plant_count) : 0; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMorePlants() const { return m_hasMorePlants; }
    bool hasMoreBatches() const { return m_hasMoreBatches; }
    bool hasMore() const { return groupedView() ? m_hasMoreBatches : m_hasMorePlants; }
    bool rowsEmpty() const { return currentRowCount() == 0; }
    int currentRowCount() const { return groupedView() ? m_batches.rowCount() : m_plants.rowCount(); }
    PlantSelection *selectionObject() { return &m_selection; }
    const PlantSelection &selection() const { return m_selection; }
    bool selectingAll() const { return m_selectingAll; }
    bool selectingRange() const { return m_selectingRange; }
    bool resolvingAction() const { return m_resolvingAction; }
    bool allMatchingSelected() const;
    QVariantList stageOptions() const;
    QVariantList locationFilterOptions() const;
    QVariantList spaceList() const;
    QVariantList cultivarList() const;
    QString tagRangeFirstAvailable() const { return m_tagRangeFirstAvailable.value_or(QString()); }
    bool canAddPlants() const { return canInScope(QStringLiteral("plants.create")); }
    bool canSelect() const { return canUpdateSelection() || canHarvestSelection(); }
    bool canUpdateSelection() const { return selectionAllows(QStringLiteral("plants.update")); }
    bool canHarvestSelection() const { return selectionAllows(QStringLiteral("harvests.create")); }
    TagSource *tagSourceObject() const { return m_tagSource; }
    const QList<Location> &locations() const { return m_locations; }
    const QList<Cultivar> &cultivars() const { return m_cultivars; }

    // The screen is shown: the cached lot view, then a load (after the debounce while searching).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void reload();
    // The load-more row is on screen.
    Q_INVOKABLE void loadMore();

    Q_INVOKABLE void openBatch(const QString &key);
    Q_INVOKABLE void clearBatchFilter();

    // Selection mode and the ways of selecting.
    Q_INVOKABLE void beginSelecting();
    Q_INVOKABLE void beginTagRange();
    Q_INVOKABLE void endSelection();
    Q_INVOKABLE void setSelected(const QString &key, bool selected);
    Q_INVOKABLE void toggleSelected(const QString &key);
    // Shift-click: every row of the current list from one row to another joins the selection.
    Q_INVOKABLE void selectRows(int from, int to);
    Q_INVOKABLE void selectAllOrNone();
    Q_INVOKABLE void selectTagRange(const QString &first, const QString &last);

    // Bulk actions: "move", "harvest", "assignTags", "unassignTags", "stage", "health", "destroy".
    Q_INVOKABLE void startAction(const QString &action);
    // A sheet opened by sheetRequested reported success with its value.
    Q_INVOKABLE void actionFinished(const QString &action, const QVariant &value);
    // A sheet closed after the backend refused its action: what was selected may have
    // changed on another device, so the selection ends and the register is read again.
    Q_INVOKABLE void actionRefused(const QString &action);
    Q_INVOKABLE void showFlash(const QString &text);
    QString hint() const;

    // Awaitable forms for tests and for the tasks above.
    QCoro::Task<> load();
    // The next page of plants after the last one read, `limit` plants at most.
    QCoro::Task<> loadMorePlants(int limit = kPageSize);
    QCoro::Task<> loadMoreBatches();
    QCoro::Task<> selectAllMatching();
    QCoro::Task<> selectTagRangeAsync(QString first, QString last);
    QCoro::Task<> runAction(QString action);
    QCoro::Task<QList<Plant>> resolveSelectedPlants();
    QCoro::Task<QList<Plant>> fetchBatchMembers(PlantBatch batch);
    QCoro::Task<QStringList> suggestTagsInScope(QString typed);
    QCoro::Task<> loadTagRangeFirstAvailable();
    void hydrate();

    QList<PlantBatch> selectedBatches() const;
    QList<Plant> selectedIndividualPlants() const;
    PlantsQuery::Scope scope() const;
    // What the list shows (scope, filters, search, lots or plants, the opened lot), as one key.
    QString scopeKey() const;
    QString orgId() const;

    static QString moveFlashText(qint64 moved);
    // Where plants can move: the spaces of their one farm, in the given order.
    // None when they belong to several farms (a move stays within one farm).
    static std::optional<QList<Location>> moveDestinations(const QList<Plant> &plants, const QList<Location> &spaces);

signals:
    void filtersChanged();
    void viewChanged();
    void loadingChanged();
    void selectionChanged();
    void hintChanged();
    void lookupsChanged();
    void tagRangeFirstAvailableChanged();
    void showTagRangeRequested();
    // Present the sheet `name` with these properties; its result comes back as actionFinished(action, value).
    void sheetRequested(const QString &name, const QVariantMap &properties, const QString &action);

private:
    void setLoading(bool loading);
    // On the farms the list shows and on the farm of every selected record known here.
    bool selectionAllows(const QString &key) const;
    // Not a coroutine: GCC 12 mishandles copies of a coroutine's locals in a lambda's captures.
    QCoro::Task<PlantSelection::Parts> selectionOfRows(bool grouped) const;
    void setLookups(QList<Location> locations, QList<Cultivar> cultivars);
    // The listed row of a key, with its record, as the selection takes it.
    PlantSelection::Entry entryOf(const QString &key) const;
    void farmChanged();
    void startLoad();
    void openSheetFor(const QString &action);
    // The error line for an action the selection cannot take, until the selection changes.
    void refuseSelection(const QString &text);

    PlantSelection m_selection;
    RegisterLookup m_lookup;
    PlantRegisterRows m_plants;
    BatchRegisterRows m_batches;
    QList<Location> m_locations;
    QList<Cultivar> m_cultivars;
    QString m_stageFilter;
    QString m_locationFilter;
    QString m_search;
    QString m_viewMode = QStringLiteral("batches");
    std::optional<PlantBatch> m_batchFilter;
    // One plant listed under the lot, and whether none of the lot is left.
    QString m_batchFilterPlant;
    bool m_batchFilterGone = false;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMorePlants = false;
    // The last plant the plant list's pages brought, where the next page starts
    // (plants a tag range appended do not move it); none before the first page.
    std::optional<Plant> m_lastPaged;
    bool m_hasMoreBatches = false;
    bool m_selectingAll = false;
    bool m_selectingRange = false;
    bool m_resolvingAction = false;
    QString m_selectionRefusal;
    QList<Plant> m_actionPlants;
    QVariantList m_actionBatchTargets;
    std::optional<PlantBatch> m_harvestBatchTarget;
    std::optional<QString> m_tagRangeFirstAvailable;
    TagSource *m_tagSource = nullptr;
    QTimer m_debounce;
    QMetaObject::Connection m_farmConnection;
};
