#include "PlantsViewModel.h"

#include "backend/OffThread.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonObject>
#include <QPointer>

#include <qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <utility>

// The register's selection: row by row, a shift-click's run of rows, every
// match of the filters, or a tag range; what the selection allows, and the
// plants behind it for a bulk action.

bool PlantsViewModel::selectionAllows(const QString &key) const
{
    return canInScope(key) && m_selection.everyFarm([&](const QString &farm) { return can(key, farm); });
}

// ---- selection -------------------------------------------------------------------

PlantSelection::Entry PlantsViewModel::entryOf(const QString &key) const
{
    PlantSelection::Entry e{key, std::nullopt, std::nullopt, std::nullopt};
    if (const PlantBatch *b = m_batches.find(key)) {
        e.lot = *b;
    } else if (const Plant *p = m_plants.find(key)) {
        e.plant = *p;
        if (m_batchFilter)
            e.plantsLot = m_batchFilter->id();
    }
    return e;
}

void PlantsViewModel::beginSelecting()
{
    m_selection.begin();
}

void PlantsViewModel::beginTagRange()
{
    setViewMode(QStringLiteral("plants"));
    beginSelecting();
    emit showTagRangeRequested();
    start(loadTagRangeFirstAvailable());
}

void PlantsViewModel::endSelection()
{
    m_actionPlants.clear();
    m_actionBatchTargets.clear();
    m_harvestBatchTarget.reset();
    m_selection.end();
}

void PlantsViewModel::setSelected(const QString &key, bool selected)
{
    if (!m_selection.active())
        return;
    if (selected)
        m_selection.add({entryOf(key)});
    else
        m_selection.remove(key);
}

void PlantsViewModel::toggleSelected(const QString &key)
{
    setSelected(key, !m_selection.contains(key));
}

void PlantsViewModel::selectRows(int from, int to)
{
    if (!m_selection.active())
        return;
    if (from > to)
        std::swap(from, to);
    const bool grouped = groupedView();
    from = qMax(0, from);
    to = qMin(currentRowCount() - 1, to);
    QList<PlantSelection::Entry> entries;
    for (int i = from; i <= to; ++i)
        entries.append(entryOf(grouped ? m_batches.rows().at(i).id() : m_plants.rows().at(i).id));
    m_selection.add(entries);
}

bool PlantsViewModel::allMatchingSelected() const
{
    if (groupedView())
        return m_batches.rowCount() > 0 && m_selection.size() >= m_batches.rowCount() && !m_hasMoreBatches;
    return m_plants.rowCount() > 0 && m_selection.size() >= m_plants.rowCount() && !m_hasMorePlants;
}

void PlantsViewModel::selectAllOrNone()
{
    if (!m_selection.active() || m_selectingAll || m_selectingRange)
        return;
    if (allMatchingSelected())
        m_selection.replace({});
    else
        start(selectAllMatching());
}

QCoro::Task<> PlantsViewModel::selectAllMatching()
{
    QPointer self(this);
    const quint64 generation = m_selection.generation();
    // Rows of other filters must not be selected: the list they would come from is gone.
    const LoadGuard::Ticket ticket = loads().watchScope();
    m_selectingAll = true;
    emit selectionChanged();
    const bool grouped = groupedView();
    while (ticket && (grouped ? m_hasMoreBatches : m_hasMorePlants)) {
        if (m_loadingMore) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
            if (!self)
                co_return;
            continue;
        }
        const int before = grouped ? m_batches.rowCount() : m_plants.rowCount();
        if (grouped)
            co_await loadMoreBatches();
        else
            co_await loadMorePlants(kSelectAllPageSize);
        if (!self)
            co_return;
        const int after = grouped ? m_batches.rowCount() : m_plants.rowCount();
        if (!errorText().isEmpty() || after == before)
            break;
    }
    // Every listed row becomes the selection. The set and the records behind it
    // are built on a worker from a copy of the rows (tens of thousands of them
    // would hold the main thread for several frames), then swapped in whole.
    const auto stillSelecting = [&] { return generation == m_selection.generation() && m_selection.active(); };
    while (self && ticket && stillSelecting()) {
        const LoadGuard::Ticket list = loads().join();
        const int listed = currentRowCount();
        PlantSelection::Parts parts = co_await selectionOfRows(grouped);
        if (!self)
            co_return;
        if (!ticket || !stillSelecting())
            break;
        // The list changed meanwhile (a reload, a page): build again from what it holds now.
        if (!list || currentRowCount() != listed)
            continue;
        m_selection.adopt(std::move(parts));
        break;
    }
    m_selectingAll = false;
    emit selectionChanged();
}

QCoro::Task<PlantSelection::Parts> PlantsViewModel::selectionOfRows(bool grouped) const
{
    // Copies of the lists share their rows; the worker only reads them.
    QList<PlantBatch> batches;
    QList<Plant> plants;
    if (grouped)
        batches = m_batches.rows();
    else
        plants = m_plants.rows();
    std::optional<QString> lot;
    if (m_batchFilter)
        lot = m_batchFilter->id();
    return offThread([batches, plants, lot] { return PlantSelection::ofRows(batches, plants, lot); });
}

QList<PlantBatch> PlantsViewModel::selectedBatches() const
{
    return m_selection.lots(m_batches.rows());
}

QList<Plant> PlantsViewModel::selectedIndividualPlants() const
{
    return m_selection.plants(m_plants.rows());
}

QCoro::Task<QList<Plant>> PlantsViewModel::fetchBatchMembers(PlantBatch batch)
{
    co_return co_await SupabaseClient::shared().selectAll<Plant>(
        QStringLiteral("plants"), PlantsQuery::batchMembers(orgId(), batch, 0, kPageSize), kPageSize);
}

QCoro::Task<QList<Plant>> PlantsViewModel::resolveSelectedPlants()
{
    QPointer self(this);
    QList<Plant> result = selectedIndividualPlants();
    QSet<QString> noted;
    for (const Plant &p : std::as_const(result))
        noted.insert(p.id);
    const QList<PlantBatch> lots = selectedBatches();
    for (const PlantBatch &lot : lots) {
        const QList<Plant> members = co_await fetchBatchMembers(lot);
        if (!self)
            co_return {};
        for (const Plant &m : members)
            if (!noted.contains(m.id))
                result.append(m);
    }
    co_return result;
}

// ---- tag range -------------------------------------------------------------------

QCoro::Task<QStringList> PlantsViewModel::suggestTagsInScope(QString typed)
{
    struct Row
    {
        std::optional<QString> official_uid;
        static Row fromJson(const QJsonObject &o)
        {
            const QJsonValue v = o.value(QStringLiteral("official_uid"));
            return {v.isString() ? std::optional(v.toString()) : std::nullopt};
        }
    };
    const auto query = PlantsQuery::tagSuggestions(scope(), typed);
    if (!query)
        co_return {};
    QStringList tags;
    try {
        const auto rows = co_await SupabaseClient::shared().select<Row>(QStringLiteral("plants"), *query);
        for (const Row &r : rows)
            if (r.official_uid)
                tags.append(*r.official_uid);
    } catch (...) {
        // Suggestions are a convenience: a failure offers none.
    }
    co_return tags;
}

QCoro::Task<> PlantsViewModel::loadTagRangeFirstAvailable()
{
    struct Row
    {
        std::optional<QString> official_uid;
        static Row fromJson(const QJsonObject &o)
        {
            const QJsonValue v = o.value(QStringLiteral("official_uid"));
            return {v.isString() ? std::optional(v.toString()) : std::nullopt};
        }
    };
    QPointer self(this);
    std::optional<QString> first;
    try {
        const auto rows = co_await SupabaseClient::shared().select<Row>(QStringLiteral("plants"),
                                                                        PlantsQuery::firstAvailableTag(scope()));
        if (!rows.isEmpty())
            first = rows.first().official_uid;
    } catch (...) {
        first.reset();
    }
    if (!self)
        co_return;
    m_tagRangeFirstAvailable = first;
    emit tagRangeFirstAvailableChanged();
}

void PlantsViewModel::selectTagRange(const QString &first, const QString &last)
{
    start(selectTagRangeAsync(first, last));
}

QCoro::Task<> PlantsViewModel::selectTagRangeAsync(QString first, QString last)
{
    const auto bounds = PlantsQuery::rangeBounds(first, last);
    if (!bounds)
        co_return;
    QPointer self(this);
    const quint64 generation = m_selection.generation();
    const PlantsQuery::Scope sc = scope();
    const LoadGuard::Ticket ticket = loads().watchScope();
    m_selectingRange = true;
    emit selectionChanged();
    QList<Plant> found;
    try {
        found = co_await SupabaseClient::shared().selectAll<Plant>(
            QStringLiteral("plants"), PlantsQuery::tagRange(sc, *bounds, 0, kRangePageSize), kRangePageSize);
    } catch (...) {
        const QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        setErrorText(message);
        m_selectingRange = false;
        emit selectionChanged();
        co_return;
    }
    if (!self)
        co_return;
    if (!ticket) {
        // The filters changed meanwhile: these plants belong to another list.
        m_selectingRange = false;
        emit selectionChanged();
        co_return;
    }
    const bool stillSelecting = generation == m_selection.generation() && m_selection.active();
    if (!found.isEmpty()) {
        m_plants.appendNew(found);
        if (stillSelecting) {
            QList<PlantSelection::Entry> entries;
            for (const Plant &p : std::as_const(found))
                entries.append(entryOf(p.id));
            m_selection.replace(entries);
            setErrorText({}); // an earlier range that found nothing is answered
            const QString n = QString::number(found.size());
            showFlash(bounds->upper ? translatedWith(QStringLiteral("Selected {0} {0:plant|plants} ({1}–{2})."),
                                                     {n, bounds->lower, *bounds->upper})
                                    : translatedWith(QStringLiteral("Selected {0} {0:plant|plants} ({1} and after)."),
                                                     {n, bounds->lower}));
        }
    } else if (stillSelecting) {
        // Nothing selected is no success: it reads as a problem, not as the green flash.
        setErrorText(bounds->upper
                         ? translatedWith(QStringLiteral("No tagged plants fall between {0} and {1}."),
                                          {bounds->lower, *bounds->upper})
                         : translatedWith(QStringLiteral("No tagged plants at or after {0}."), {bounds->lower}));
    }
    m_selectingRange = false;
    emit selectionChanged();
}
