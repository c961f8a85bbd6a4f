#include "Overview/OverviewViewModel.h"
#include "Overview/OverviewViewModelParts.h"

#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "overview/OverviewSearch.h"
#include "shell/AppModel.h"
#include "tags/TagLookup.h"

#include <QPointer>

// The overview's search: the typed text, after a short pause, as matching
// plants, harvests and spaces the person may read; a scanned or typed tag opens
// its plant.

namespace {

using OverviewReads::Scope;

// Search: rows and whether the query failed; a missing permission sends nothing.
template <typename T> struct Hits
{
    QList<T> rows;
    bool failed = false;
};

template <typename T> QCoro::Task<Hits<T>> searchMatching(Scope scope, OverviewSearch::Kind kind, QString q)
{
    if (!scope.permissions.contains(OverviewSearch::permission(kind)))
        co_return Hits<T>{};
    try {
        auto rows = co_await SupabaseClient::shared().select<T>(OverviewSearch::table(kind),
                                                                OverviewSearch::query(kind, scope, q));
        co_return Hits<T>{std::move(rows)};
    } catch (...) {
        OverviewParts::logFailure("search");
    }
    co_return Hits<T>{{}, true};
}

} // namespace

void OverviewViewModel::handleScannedTag(const QString &tag)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty())
        return;
    setSearchText(trimmed);
    if (app() && app()->canOnAnyFarm(QStringLiteral("plants.read")))
        openScannedPlant(trimmed);
}

// The plant of a typed tag opens at once; no match and a failed lookup leave
// only the search results of that text.
QCoro::Task<> OverviewViewModel::openScannedPlant(QString code)
{
    QPointer self(this);
    std::optional<Plant> plant;
    try {
        plant = co_await TagLookup::findPlant(code, app()->orgId());
    } catch (...) {
        OverviewParts::logFailure("scanned tag");
    }
    if (self && plant)
        present(QStringLiteral("PlantDetailView"), {{QStringLiteral("plantId"), plant->id}});
}

// --- Search ------------------------------------------------------------------

void OverviewViewModel::setSearchText(const QString &text)
{
    if (m_search == text)
        return;
    m_search = text;
    emit searchChanged();
    if (OverviewSearch::isSearching(text)) {
        m_searchDelay.start();
    } else {
        m_searchDelay.stop();
        start(runSearch());
    }
}

bool OverviewViewModel::isSearching() const
{
    return OverviewSearch::isSearching(m_search);
}

void OverviewViewModel::retrySearch()
{
    m_searchDelay.stop();
    start(runSearch());
}

QCoro::Task<> OverviewViewModel::runSearch()
{
    QPointer self(this);
    const QString q = OverviewSearch::queryText(m_search);
    if (q.isEmpty()) {
        m_searchPlants.clear();
        m_searchHarvests.clear();
        m_searchLocations.clear();
        m_searchError = false;
        m_searching = false;
        emit searchChanged();
        co_return;
    }
    m_searching = true;
    emit searchChanged();
    const Scope scope = captureScope();
    auto plants = searchMatching<Plant>(scope, OverviewSearch::Kind::Plants, q);
    auto harvests = searchMatching<HarvestBatch>(scope, OverviewSearch::Kind::Harvests, q);
    auto spaces = searchMatching<Location>(scope, OverviewSearch::Kind::Spaces, q);
    const auto p = co_await std::move(plants);
    const auto h = co_await std::move(harvests);
    const auto s = co_await std::move(spaces);
    // The text changed meanwhile: the search for the new text decides.
    if (!self || OverviewSearch::queryText(m_search) != q)
        co_return;
    m_searchPlants = p.rows;
    m_searchHarvests = h.rows;
    m_searchLocations = s.rows;
    m_searchError = p.failed || h.failed || s.failed;
    m_searching = false;
    emit searchChanged();
}

QVariantList OverviewViewModel::searchGroups() const
{
    const bool allFarms = !app() || app()->selectedFarmId().isEmpty();
    auto row = [](const QString &title, const QString &subtitle, const char *symbol, OverviewRules::Tint tint,
                  const char *screen, const QString &id) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("tint"), OverviewRules::tintName(tint)},
                           {QStringLiteral("target"), QString::fromLatin1(screen) + QLatin1Char(':') + id}};
    };
    QVariantList groups;
    if (!m_searchPlants.isEmpty()) {
        QVariantList rows;
        for (const Plant &plant : m_searchPlants) {
            rows.append(row(plant.official_uid.value_or(QString()),
                            OverviewSearch::joinParts(
                                {translated(OverviewSearch::capitalizedWords(plant.lifecycle_stage)),
                                 OverviewParts::findName(m_state.locations, plant.location_id),
                                 allFarms ? OverviewParts::findName(m_state.farms, plant.premises_id) : QString()}),
                            "camera.macro", OverviewRules::Tint::Mora, "PlantDetailView", plant.id));
        }
        groups.append(QVariantMap{{QStringLiteral("title"), translated(QStringLiteral("Plants"))},
                                  {QStringLiteral("rows"), rows}});
    }
    if (!m_searchHarvests.isEmpty()) {
        QVariantList rows;
        for (const HarvestBatch &h : m_searchHarvests) {
            rows.append(row(h.batch_name,
                            OverviewSearch::joinParts(
                                {translated(OverviewSearch::statusLabel(h.status)),
                                 OverviewParts::findName(m_state.locations, h.harvest_location_id),
                                 allFarms ? OverviewParts::findName(m_state.farms, h.premises_id) : QString()}),
                            "scalemass", OverviewRules::Tint::Amber, "HarvestDetailView", h.id));
        }
        groups.append(QVariantMap{{QStringLiteral("title"), translated(QStringLiteral("Harvests"))},
                                  {QStringLiteral("rows"), rows}});
    }
    if (!m_searchLocations.isEmpty()) {
        QVariantList rows;
        for (const Location &l : m_searchLocations) {
            rows.append(row(l.name, OverviewParts::findName(m_state.farms, l.premises_id), "map",
                            OverviewRules::Tint::Water, "SpaceDetailView", l.id));
        }
        groups.append(QVariantMap{{QStringLiteral("title"), translated(QStringLiteral("Spaces"))},
                                  {QStringLiteral("rows"), rows}});
    }
    return groups;
}
