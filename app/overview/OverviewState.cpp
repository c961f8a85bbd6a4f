#include "overview/OverviewState.h"

OverviewSnapshot OverviewState::snapshot() const
{
    OverviewSnapshot s;
    s.farms = farms;
    s.locations = locations;
    s.cultivars = cultivars;
    s.certificates = certificates;
    s.livingPlants = livingPlants;
    s.plantsAdded = plantsAdded;
    s.plantsByFarm = plantsByFarm;
    s.activeHarvests = activeHarvests;
    s.harvestsNeedingWeight = harvestsNeedingWeight;
    s.openQueue = openQueue;
    s.overdueQueue = overdueQueue;
    s.myOpenTasksCount = myOpenTasksCount;
    s.memberCount = memberCount;
    s.unreadNotifications = unreadNotifications;
    s.hasSitePlan = hasSitePlan;
    return s;
}

void OverviewState::restore(const OverviewSnapshot &s)
{
    farms = s.farms;
    locations = s.locations;
    cultivars = s.cultivars;
    certificates = s.certificates;
    livingPlants = s.livingPlants;
    plantsAdded = s.plantsAdded;
    plantsByFarm = s.plantsByFarm;
    activeHarvests = s.activeHarvests;
    harvestsNeedingWeight = s.harvestsNeedingWeight;
    openQueue = s.openQueue;
    overdueQueue = s.overdueQueue;
    myOpenTasksCount = s.myOpenTasksCount;
    memberCount = s.memberCount;
    unreadNotifications = s.unreadNotifications;
    hasSitePlan = s.hasSitePlan;
}
