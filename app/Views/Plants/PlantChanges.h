#pragma once

#include <QObject>
#include <QQmlEngine>

// Tells the screens that list plants that one plant screen changed its plant
// (moved, edited, re-staged, tagged or untagged): the register reloads. Screens
// that open a plant screen need not hand it a callback.
class PlantChanges : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static PlantChanges &shared()
    {
        static PlantChanges *instance = new PlantChanges;
        return *instance;
    }
    static PlantChanges *create(QQmlEngine *, QJSEngine *)
    {
        QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
        return &shared();
    }

    Q_INVOKABLE void report(const QString &plantId) { emit changed(plantId); }

signals:
    void changed(const QString &plantId);
};
