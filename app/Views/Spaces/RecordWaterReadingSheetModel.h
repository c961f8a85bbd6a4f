#pragma once

#include "ScreenModel.h"
#include "models/LocationDetail.h"

#include <QJsonObject>
#include <QLocale>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The form that records one tank reading, in gallons or percent full; the
// backend works out the other value from the tank's capacity.
class RecordWaterReadingSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap location READ locationMap WRITE setLocationMap NOTIFY changed)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
    Q_PROPERTY(bool overCapacity READ overCapacity NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString unit READ unit NOTIFY changed)

public:
    explicit RecordWaterReadingSheetModel(QObject *parent = nullptr);

    QVariantMap locationMap() const { return m_location.toJson().toVariantMap(); }
    void setLocationMap(const QVariantMap &map);
    void setLocation(const LocationDetail &location);
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    QString value() const { return m_value; }
    void setValue(const QString &value);
    QString notes() const { return m_notes; }
    void setNotes(const QString &notes);
    void setLocale(const QLocale &locale) { m_locale = locale; }

    std::optional<double> parsed() const;
    bool overCapacity() const;
    bool valid() const;
    QString footer() const;
    QString placeholder() const;
    QString unit() const;
    // The row `submit` inserts; empty when the value does not parse.
    QJsonObject row() const;

    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void saved();

private:
    LocationDetail m_location;
    QString m_mode = QStringLiteral("gallons");
    QString m_value;
    QString m_notes;
    QLocale m_locale;
};
