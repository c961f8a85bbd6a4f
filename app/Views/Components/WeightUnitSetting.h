#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The app-wide weight unit (tl_weight_unit): every screen shows weights in it and
// every weight form starts from it; choosing a unit in any form changes it everywhere.
class WeightUnitSetting : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(WeightUnit)
    QML_SINGLETON
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY unitChanged)
    Q_PROPERTY(QStringList units READ units CONSTANT)

public:
    static WeightUnitSetting &shared();
    static WeightUnitSetting *create(QQmlEngine *, QJSEngine *);

    QString unit() const { return m_unit; }
    void setUnit(const QString &unit);
    QStringList units() const;

signals:
    void unitChanged();

private:
    // Private: a default-constructible singleton type gets an instance of its
    // own in each QML engine; without it QML asks create() for the shared one.
    explicit WeightUnitSetting(QObject *parent = nullptr);

    QString m_unit;
};
