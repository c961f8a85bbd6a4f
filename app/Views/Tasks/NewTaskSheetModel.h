#pragma once

#include "ScreenModel.h"
#include "models/Location.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The form behind "New task": title, farm, optional space, "Assign to me" and
// an optional due day; it writes one general task. Each opening of the sheet
// makes its own, so a save that outlives its sheet reports to the opener only.
class NewTaskSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY formChanged)
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY formChanged)
    Q_PROPERTY(QString locationId READ locationId WRITE setLocationId NOTIFY formChanged)
    Q_PROPERTY(bool assignToMe READ assignToMe WRITE setAssignToMe NOTIFY formChanged)
    Q_PROPERTY(bool hasDue READ hasDue WRITE setHasDue NOTIFY formChanged)
    // The due day as "yyyy-MM-dd" (local calendar), today when the form opened.
    Q_PROPERTY(QString dueDay READ dueDay NOTIFY formChanged)
    Q_PROPERTY(QVariantList farms READ farms NOTIFY farmsChanged)
    Q_PROPERTY(QVariantList farmLocations READ farmLocations NOTIFY locationsChanged)
    Q_PROPERTY(bool locationsLoadFailed READ locationsLoadFailed NOTIFY locationsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY formChanged)

public:
    explicit NewTaskSheetModel(QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString premisesId() const { return m_premisesId; }
    void setPremisesId(const QString &id);
    QString locationId() const { return m_locationId; }
    void setLocationId(const QString &id);
    bool assignToMe() const { return m_assignToMe; }
    void setAssignToMe(bool on);
    bool hasDue() const { return m_hasDue; }
    void setHasDue(bool on);
    QString dueDay() const;
    QVariantList farms() const;
    QVariantList farmLocations() const;
    bool locationsLoadFailed() const { return m_locationsLoadFailed; }
    bool saving() const { return m_saving; }
    bool canSave() const;

    // The sheet opened: the farm in scope (else the first farm), then the spaces.
    Q_INVOKABLE void begin();
    Q_INVOKABLE void setDueDate(int year, int month, int day);
    Q_INVOKABLE void loadLocations();
    Q_INVOKABLE void save();

signals:
    void formChanged();
    void farmsChanged();
    void locationsChanged();
    void savingChanged();
    void saved();

private:
    QCoro::Task<> runLoadLocations();
    QCoro::Task<> runSave();

    QString m_title;
    QString m_premisesId;
    QString m_locationId;
    bool m_assignToMe = false;
    bool m_hasDue = false;
    QDate m_dueDay = QDate::currentDate();
    QList<Location> m_locations;
    bool m_locationsLoadFailed = false;
    bool m_saving = false;
};
