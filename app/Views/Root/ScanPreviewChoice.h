#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The scan design lab the window shows in place of its content ("wired",
// "scan" or empty), read once from the stored flags the launch set.
class ScanPreviewChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString shown READ shown CONSTANT)

public:
    explicit ScanPreviewChoice(QObject *parent = nullptr);
    QString shown() const { return m_shown; }

private:
    QString m_shown;
};
