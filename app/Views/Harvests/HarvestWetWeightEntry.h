#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The wet weight typed when a harvest starts, in the app-wide weight unit: the
// text and the estimate flag of one harvest-starting sheet, what they come to in
// grams, and which footer line applies. Choosing another unit (here or on any
// screen) rewrites the typed amount in the new unit, keeping its weight.
class HarvestWetWeightEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString weightText READ weightText WRITE setWeightText NOTIFY changed)
    Q_PROPERTY(bool isEstimate READ isEstimate WRITE setIsEstimate NOTIFY changed)
    Q_PROPERTY(QString unit READ unit NOTIFY changed)
    // The grams to send (rounded to 0.01 g), or undefined when there is no usable weight.
    Q_PROPERTY(QVariant grams READ grams NOTIFY changed)
    Q_PROPERTY(bool invalid READ invalid NOTIFY changed)
    // The estimate switch is offered only while the field holds more than spaces and tabs.
    Q_PROPERTY(bool showsEstimate READ showsEstimate NOTIFY changed)
    // "invalid", "later" or "saved": the footer line that applies.
    Q_PROPERTY(QString footerKind READ footerKind NOTIFY changed)

public:
    explicit HarvestWetWeightEntry(QObject *parent = nullptr);

    QString weightText() const { return m_text; }
    void setWeightText(const QString &text);
    bool isEstimate() const { return m_estimate; }
    void setIsEstimate(bool estimate);
    QString unit() const { return m_unit; }
    QVariant grams() const;
    bool invalid() const;
    bool showsEstimate() const;
    QString footerKind() const;

    // Empty field, estimate off (a sheet opening again).
    Q_INVOKABLE void reset();

signals:
    void changed();

private:
    void followUnit();

    QString m_text;
    bool m_estimate = false;
    QString m_unit;
};
