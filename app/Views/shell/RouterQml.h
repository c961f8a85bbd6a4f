#pragma once

#include "shell/Router.h"

#include <QQmlEngine>

// The process-wide Router as the QML singleton `Router`.
struct RouterForeign
{
    Q_GADGET
    QML_FOREIGN(Router)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Router)

public:
    static Router *create(QQmlEngine *, QJSEngine *)
    {
        Router *router = &Router::shared();
        QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
        return router;
    }
};
