#pragma once

#include "push/PushManager.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The process's one PushManager as the QML singleton `PushManager`.
struct PushManagerQml
{
    Q_GADGET
    QML_FOREIGN(PushManager)
    QML_NAMED_ELEMENT(PushManager)
    QML_SINGLETON

public:
    static PushManager *create(QQmlEngine *, QJSEngine *)
    {
        PushManager *manager = &PushManager::shared();
        QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
        return manager;
    }
};
