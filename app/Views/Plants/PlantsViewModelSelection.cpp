#include "PlantsViewModel.h"

#include "backend/OffThread.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include <qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <utility>

// The register's selection: row by row, a shift-click's run of rows, every
// match of the filters, or a tag range; what the selection allows, and the
// plants behind it for a bulk action.

bool PlantsViewModel::selectionAllows(const QString &key) const
{
    if (!canInScope(key))
        return false;
    for (auto it = m_selectedBatchRecords.cbegin(); it != m_selectedBatchRecords.cend(); ++it)
        if (m_lookup.selection.contains(it.key()) && !can(key, it->premises_id))
            return false;
    for (auto it = m_selectedPlantRecords.cbegin(); it != m_selectedPlantRecords.cend(); ++it)
        if (m_lookup.selection.contains(it.key()) && !can(key, it->premises_id))
            return false;
    return true;
}

// ---- selection -------------------------------------------------------------------

void PlantsViewModel::beginSelecting()
{
    if (m_selecting)
        return;
    m_selecting = true;
    emit selectionChanged();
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
    ++m_selectionEpoch;
    m_selecting = false;
    m_lookup.selection.clear();
    m_selectedBatchRecords.clear();
    m_selectedPlantRecords.clear();
    m_plantLot.clear();
    m_actionPlants.clear();
    m_actionBatchTargets.clear();
    m_harvestBatchTarget.reset();
    m_plants.refreshAll();
    m_batches.refreshAll();
    emit selectionChanged();
}

void PlantsViewModel::rememberRecord(const QString &key)
{
    if (const PlantBatch *b = m_batches.find(key)) {
        m_selectedBatchRecords.insert(key, *b);
    } else if (const Plant *p = m_plants.find(key)) {
        m_selectedPlantRecords.insert(key, *p);
        if (m_batchFilter)
            m_plantLot.insert(key, m_batchFilter->id());
    }
}

void PlantsViewModel::selectionTouched()
{
    emit selectionChanged();
}

void PlantsViewModel::setSelected(const QString &key, bool selected)
{
    if (!m_selecting || selected == m_lookup.selection.contains(key))
        return;
    if (selected) {
        m_lookup.selection.insert(key);
        rememberRecord(key);
    } else {
        m_lookup.selection.remove(key);
        m_selectedBatchRecords.remove(key);
        m_selectedPlantRecords.remove(key);
        m_plantLot.remove(key);
    }
    m_plants.refreshKey(key);
    m_batches.refreshKey(key);
    selectionTouched();
}

void PlantsViewModel::toggleSelected(const QString &key)
{
    setSelected(key, !m_lookup.selection.contains(key));
}

void PlantsViewModel::selectRows(int from, int to)
{
    if (!m_selecting)
        return;
    if (from > to)
        std::swap(from, to);
    const bool grouped = groupedView();
    const int count = currentRowCount();
    from = qMax(0, from);
    to = qMin(count - 1, to);
    for (int i = from; i <= to; ++i) {
        const QString key = grouped ? m_batches.rows().at(i).id() : m_plants.rows().at(i).id;
        if (!m_lookup.selection.contains(key)) {
            m_lookup.selection.insert(key);
            rememberRecord(key);
        }
    }
    m_plants.refreshAll();
    m_batches.refreshAll();
    selectionTouched();
}

void PlantsViewModel::replaceSelection(QSet<QString> keys)
{
    m_lookup.selection.clear();
    m_selectedBatchRecords.clear();
    m_selectedPlantRecords.clear();
    m_plantLot.clear();
    for (const QString &key : std::as_const(keys)) {
        m_lookup.selection.insert(key);
        rememberRecord(key);
    }
    m_plants.refreshAll();
    m_batches.refreshAll();
    selectionTouched();
}

qint64 PlantsViewModel::selectedPlantCount() const
{
    qint64 count = 0;
    for (const QString &key : m_lookup.selection) {
        if (const auto b = m_selectedBatchRecords.constFind(key); b != m_selectedBatchRecords.constEnd())
            count += b->plant_count;
        else if (m_selectedPlantRecords.contains(key) && !m_lookup.selection.contains(m_plantLot.value(key)))
            count += 1;
    }
    return count;
}

bool PlantsViewModel::allMatchingSelected() const
{
    if (groupedView())
        return m_batches.rowCount() > 0 && m_lookup.selection.size() >= m_batches.rowCount() && !m_hasMoreBatches;
    return m_plants.rowCount() > 0 && m_lookup.selection.size() >= m_plants.rowCount() && !m_hasMorePlants;
}

void PlantsViewModel::selectAllOrNone()
{
    if (!m_selecting || m_selectingAll || m_selectingRange)
        return;
    if (allMatchingSelected())
        replaceSelection({});
    else
        start(selectAllMatching());
}

QCoro::Task<> PlantsViewModel::selectAllMatching()
{
    QPointer self(this);
    const quint64 epoch = m_selectionEpoch;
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
            co_await loadMorePlants();
        if (!self)
            co_return;
        const int after = grouped ? m_batches.rowCount() : m_plants.rowCount();
        if (!errorText().isEmpty() || after == before)
            break;
    }
    // Every listed row becomes the selection. The set and the records behind it
    // are built on a worker from a copy of the rows (tens of thousands of them
    // would hold the main thread for several frames), then swapped in whole.
    while (self && ticket && epoch == m_selectionEpoch && m_selecting) {
        const LoadGuard::Ticket list = loads().join();
        const int listed = currentRowCount();
        SelectionParts parts = co_await selectionOfRows(grouped);
        if (!self)
            co_return;
        if (!ticket || epoch != m_selectionEpoch || !m_selecting)
            break;
        // The list changed meanwhile (a reload, a page): build again from what it holds now.
        if (!list || currentRowCount() != listed)
            continue;
        adoptSelection(std::move(parts));
        break;
    }
    m_selectingAll = false;
    emit selectionChanged();
}

QCoro::Task<PlantsViewModel::SelectionParts> PlantsViewModel::selectionOfRows(bool grouped) const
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
    return offThread([batches, plants, lot] {
        SelectionParts out;
        out.keys.reserve(batches.size() + plants.size());
        for (const PlantBatch &b : batches) {
            out.keys.insert(b.id());
            out.batches.insert(b.id(), b);
        }
        for (const Plant &p : plants) {
            out.keys.insert(p.id);
            out.plants.insert(p.id, p);
            if (lot)
                out.plantLot.insert(p.id, *lot);
        }
        return out;
    });
}

void PlantsViewModel::adoptSelection(SelectionParts parts)
{
    // The selection replaced may be as large: it is freed on a worker too.
    SelectionParts old{std::exchange(m_lookup.selection, std::move(parts.keys)),
                       std::exchange(m_selectedBatchRecords, std::move(parts.batches)),
                       std::exchange(m_selectedPlantRecords, std::move(parts.plants)),
                       std::exchange(m_plantLot, std::move(parts.plantLot))};
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old = {}; });
    m_plants.refreshAll();
    m_batches.refreshAll();
    selectionTouched();
}

QList<PlantBatch> PlantsViewModel::selectedBatches() const
{
    QList<PlantBatch> out;
    QSet<QString> listed;
    for (const PlantBatch &b : m_batches.rows()) {
        const QString key = b.id();
        if (m_selectedBatchRecords.contains(key) && m_lookup.selection.contains(key)) {
            out.append(m_selectedBatchRecords.value(key));
            listed.insert(key);
        }
    }
    for (auto it = m_selectedBatchRecords.constBegin(); it != m_selectedBatchRecords.constEnd(); ++it)
        if (!listed.contains(it.key()) && m_lookup.selection.contains(it.key()))
            out.append(it.value());
    return out;
}

QList<Plant> PlantsViewModel::selectedIndividualPlants() const
{
    QList<Plant> out;
    QSet<QString> listed;
    for (const Plant &p : m_plants.rows()) {
        if (m_selectedPlantRecords.contains(p.id) && m_lookup.selection.contains(p.id)) {
            out.append(m_selectedPlantRecords.value(p.id));
            listed.insert(p.id);
        }
    }
    for (auto it = m_selectedPlantRecords.constBegin(); it != m_selectedPlantRecords.constEnd(); ++it)
        if (!listed.contains(it.key()) && m_lookup.selection.contains(it.key()))
            out.append(it.value());
    return out;
}

QCoro::Task<QList<Plant>> PlantsViewModel::fetchBatchMembers(PlantBatch batch)
{
    const QString org = orgId();
    QList<Plant> all;
    for (int offset = 0;; offset += kPageSize) {
        const auto page = co_await SupabaseClient::shared().select<Plant>(
            QStringLiteral("plants"), PlantsQuery::batchMembers(org, batch, offset, kPageSize));
        all.append(page);
        if (page.size() < kPageSize)
            break;
    }
    co_return all;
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
    const quint64 epoch = m_selectionEpoch;
    const PlantsQuery::Scope sc = scope();
    const LoadGuard::Ticket ticket = loads().watchScope();
    m_selectingRange = true;
    emit selectionChanged();
    QList<Plant> found;
    try {
        for (int offset = 0;; offset += kRangePageSize) {
            const auto page = co_await SupabaseClient::shared().select<Plant>(
                QStringLiteral("plants"), PlantsQuery::tagRange(sc, *bounds, offset, kRangePageSize));
            found.append(page);
            if (page.size() < kRangePageSize)
                break;
        }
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
    const bool stillSelecting = epoch == m_selectionEpoch && m_selecting;
    if (!found.isEmpty()) {
        m_plants.appendNew(found);
        if (stillSelecting) {
            QSet<QString> ids;
            for (const Plant &p : std::as_const(found))
                ids.insert(p.id);
            replaceSelection(std::move(ids));
            setErrorText({}); // an earlier range that found nothing is answered
            const QString n = QString::number(found.size());
            QString text = translated(QStringLiteral("Selected")) + QLatin1Char(' ') + n + QLatin1Char(' ') +
                           translated(found.size() == 1 ? QStringLiteral("plant") : QStringLiteral("plants"));
            text += bounds->upper ? QStringLiteral(" (") + bounds->lower + QStringLiteral("–") + *bounds->upper +
                                        QStringLiteral(").")
                                  : QStringLiteral(" (") + bounds->lower + QLatin1Char(' ') +
                                        translated(QStringLiteral("and after")) + QStringLiteral(").");
            showFlash(text);
        }
    } else if (stillSelecting) {
        // Nothing selected is no success: it reads as a problem, not as the green flash.
        setErrorText(bounds->upper ? translated(QStringLiteral("No tagged plants fall between")) + QLatin1Char(' ') +
                                         bounds->lower + QLatin1Char(' ') + translated(QStringLiteral("and")) +
                                         QLatin1Char(' ') + *bounds->upper + QLatin1Char('.')
                                   : translated(QStringLiteral("No tagged plants at or after")) + QLatin1Char(' ') +
                                         bounds->lower + QLatin1Char('.'));
    }
    m_selectingRange = false;
    emit selectionChanged();
}
