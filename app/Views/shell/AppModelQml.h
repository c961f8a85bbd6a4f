#pragma once

#include "shell/AppModel.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// Makes the app's one AppModel the QML singleton `AppModel`.
struct AppModelQml
{
    Q_GADGET
    QML_FOREIGN(AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_SINGLETON

public:
    // The model the app entry created; a QML engine without one (the view tests)
    // gets a fresh model that the engine owns.
    static AppModel *create(QQmlEngine *engine, QJSEngine *)
    {
        if (AppModel *model = AppModel::instance()) {
            QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
            return model;
        }
        auto *model = new AppModel(engine);
        QJSEngine::setObjectOwnership(model, QJSEngine::JavaScriptOwnership);
        return model;
    }
};
