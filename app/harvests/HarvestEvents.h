#pragma once

#include <QObject>
#include <QString>

// Where a harvest screen announces a change it saved, so every screen that lists
// harvests (the harvest list, the ready-to-finish list) reloads.
class HarvestEvents : public QObject
{
    Q_OBJECT

public:
    static HarvestEvents &shared()
    {
        static HarvestEvents *instance = new HarvestEvents;
        return *instance;
    }

signals:
    void harvestChanged(const QString &harvestId);
};
