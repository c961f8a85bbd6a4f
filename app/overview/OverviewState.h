#pragma once

#include "models/Certificate.h"
#include "models/ComplianceSummary.h"
#include "models/Cultivar.h"
#include "models/Location.h"
#include "models/Premises.h"
#include "overview/OverviewSnapshot.h"
#include "widgetbridge/WidgetSnapshots.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Everything the dashboard loads, as one value: the screen model holds one and
// replaces it in one step, and the derived texts and cards are computed from it.
struct OverviewState
{
    QList<Premises> farms;
    QList<Location> locations;
    QList<Cultivar> cultivars;
    qint64 livingPlants = 0;
    // Plants were added at some time, living or not (the first-steps card's plants step).
    bool plantsAdded = false;
    QMap<QString, qint64> plantsByFarm;
    qint64 activeHarvests = 0;
    qint64 harvestsNeedingWeight = 0;
    qint64 openQueue = 0;
    qint64 overdueQueue = 0;
    QList<Certificate> certificates;
    std::optional<TagInventorySnapshot> tagInventory;
    std::optional<DiscrepanciesSnapshot> discrepancies;
    std::optional<ComplianceSummary> complianceSummary;
    qint64 myOpenTasksCount = 0;
    qint64 memberCount = 0;
    qint64 unreadNotifications = 0;
    bool hasSitePlan = true;

    OverviewSnapshot snapshot() const;
    // Takes the cached numbers; the snapshot holds no tag, discrepancy or compliance data.
    void restore(const OverviewSnapshot &snapshot);
};
