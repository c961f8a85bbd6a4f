#pragma once

#include "models/Certificate.h"
#include "models/Cultivar.h"
#include "models/Location.h"
#include "models/Premises.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// The dashboard's numbers as last loaded, kept in the screen cache so the next
// visit shows them before the network answers. Every key is required: a copy
// missing one, or holding a value of another type, is not used at all.
struct OverviewSnapshot
{
    QList<Premises> farms;
    QList<Location> locations;
    QList<Cultivar> cultivars;
    QList<Certificate> certificates;
    qint64 livingPlants = 0;
    bool plantsAdded = false;
    QMap<QString, qint64> plantsByFarm;
    qint64 activeHarvests = 0;
    qint64 harvestsNeedingWeight = 0;
    qint64 openQueue = 0;
    qint64 overdueQueue = 0;
    qint64 myOpenTasksCount = 0;
    qint64 memberCount = 0;
    qint64 unreadNotifications = 0;
    bool hasSitePlan = true;

    static inline const QString kScreen = QStringLiteral("overview");

    QJsonObject toJson() const;
    static OverviewSnapshot fromJson(const QJsonObject &o);
};
