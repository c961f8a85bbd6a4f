#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Every shipped release for the history list, newest first as the file
// holds them; each entry: version, date (formatted), items, installed.
class ReleaseHistoryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList releases READ releases CONSTANT)

public:
    using QObject::QObject;
    QVariantList releases() const;
};
