#pragma once

#include "models/Location.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The rules of the building-and-spot picker (LocationPurposePicker.qml): which
// top-level spaces are offered as buildings for a purpose, which of a
// building's direct children are offered as spots, and what the chosen place
// becomes when a building is picked. Only the view's `buildingId` lives here;
// the chosen place belongs to the presenting form, which hears of every choice
// through `selectionEdited`.
class LocationPurposePickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Space rows as maps: id, name, premises_id, parent_id, purposes.
    Q_PROPERTY(QVariantList locations READ locationsList WRITE setLocationsList NOTIFY changed)
    Q_PROPERTY(QString purpose READ purpose WRITE setPurpose NOTIFY changed)
    // The "no building" choice's source text; empty for none.
    Q_PROPERTY(QString noneLabel READ noneLabel WRITE setNoneLabel NOTIFY changed)
    // The form's chosen place, as the form holds it.
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY changed)
    Q_PROPERTY(QString buildingId READ buildingId NOTIFY changed)
    // [{value, label, translate}]: `translate` marks a source text (fixed choices),
    // space names are shown as stored.
    Q_PROPERTY(QVariantList buildingOptions READ buildingOptions NOTIFY changed)
    Q_PROPERTY(QVariantList spotOptions READ spotOptions NOTIFY changed)
    Q_PROPERTY(bool spotsVisible READ spotsVisible NOTIFY changed)

public:
    explicit LocationPurposePickerModel(QObject *parent = nullptr);

    // A space serves the purpose when it lists none, or lists this one (exactly).
    static bool serves(const Location &space, const QString &purpose);
    // Top-level spaces (no parent), by name as a file browser sorts them.
    static QList<Location> topLevel(const QList<Location> &locations);
    // The direct children of a space, by name.
    static QList<Location> children(const QList<Location> &locations, const QString &parentId);
    // Top-level spaces that serve the purpose or have a direct child that does.
    static QList<Location> buildings(const QList<Location> &locations, const QString &purpose);
    // The direct children of the building that serve the purpose.
    static QList<Location> spots(const QList<Location> &locations, const QString &buildingId, const QString &purpose);
    // The place a newly chosen building stands for: the building itself when it
    // serves the purpose, otherwise nothing (the empty text) until a spot is chosen.
    static QString selectionForBuilding(const QList<Location> &locations, const QString &buildingId,
                                        const QString &purpose);

    QVariantList locationsList() const;
    void setLocationsList(const QVariantList &list);
    void setLocations(const QList<Location> &locations);
    QString purpose() const { return m_purpose; }
    void setPurpose(const QString &purpose);
    QString noneLabel() const { return m_noneLabel; }
    void setNoneLabel(const QString &label);
    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    QString buildingId() const { return m_buildingId; }
    QVariantList buildingOptions() const;
    QVariantList spotOptions() const;
    bool spotsVisible() const;

    // The "Building" choice; a change of building sets the place as above.
    Q_INVOKABLE void chooseBuilding(const QString &id);
    // The "Spot" choice: a spot, the whole building, or nothing.
    Q_INVOKABLE void chooseSpot(const QString &value);
    // Starts over with no building chosen (the form's place is left as it is).
    Q_INVOKABLE void reset();

signals:
    void changed();
    // The place the person chose; the form stores it.
    void selectionEdited(const QString &selection);

private:
    QList<Location> m_locations;
    QString m_purpose;
    QString m_noneLabel;
    QString m_selection;
    QString m_buildingId;
};
