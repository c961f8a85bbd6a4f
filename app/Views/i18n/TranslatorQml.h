#pragma once

#include "i18n/Translator.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// Makes the app's one Translator the QML singleton `Translator`. Views call it
// through `Tr` (Tr.qml), which ties their bindings to `Translator.revision`.
struct TranslatorQml
{
    Q_GADGET
    QML_FOREIGN(Translator)
    QML_NAMED_ELEMENT(Translator)
    QML_SINGLETON

public:
    static Translator *create(QQmlEngine *, QJSEngine *)
    {
        Translator *translator = &Translator::shared();
        QJSEngine::setObjectOwnership(translator, QJSEngine::CppOwnership);
        return translator;
    }
};
