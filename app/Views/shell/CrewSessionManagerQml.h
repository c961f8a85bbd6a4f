#pragma once

#include "crew/CrewSessionManager.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The process's one CrewSessionManager as the QML singleton `CrewSession`.
struct CrewSessionManagerQml
{
    Q_GADGET
    QML_FOREIGN(CrewSessionManager)
    QML_NAMED_ELEMENT(CrewSession)
    QML_SINGLETON

public:
    static CrewSessionManager *create(QQmlEngine *, QJSEngine *)
    {
        CrewSessionManager *manager = &CrewSessionManager::shared();
        QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
        return manager;
    }
};
