#pragma once

#include "ScreenModel.h"
#include "models/Location.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The work behind the harvest sheets: reading and checking their fields, and the
// one backend call each makes. A sheet creates its own; `saved` fires once after
// the backend accepted the change, `errorText` holds a failure.
class HarvestSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY roomsChanged)
    Q_PROPERTY(bool roomsLoading READ roomsLoading NOTIFY roomsChanged)

public:
    explicit HarvestSheetModel(QObject *parent = nullptr);

    QVariantList rooms() const { return m_rooms; }
    bool roomsLoading() const { return m_roomsLoading; }

    // --- Fields -------------------------------------------------------------------------
    Q_INVOKABLE QString convertField(const QString &text, const QString &from, const QString &to) const;
    Q_INVOKABLE QString weightFieldText(double grams, const QString &unit) const;
    Q_INVOKABLE QString gramsText(double grams) const;

    // --- Wet weight: input keys kind, unit, total, isEstimate, sampled, sampleTotal, plants, scale, notes
    Q_INVOKABLE QVariant wetWeightTotal(const QVariantMap &input) const;
    Q_INVOKABLE void recordWetWeight(const QString &harvestId, const QVariantMap &input);
    // Why the form's weight cannot be recorded (a source text), or empty.
    Q_INVOKABLE QString wetWeightProblem(const QVariantMap &input) const;

    // --- Waste weight and drying conditions -----------------------------------------------
    // `wetGrams`: the harvest's wet weight in grams, or undefined when none is recorded.
    Q_INVOKABLE bool wasteValid(const QString &text, const QString &unit, const QVariant &wetGrams = {}) const;
    Q_INVOKABLE QString wasteProblem(const QString &text, const QString &unit, const QVariant &wetGrams = {}) const;
    Q_INVOKABLE void recordWaste(const QString &harvestId, const QString &text, const QString &unit,
                                 const QVariant &wetGrams = {});
    Q_INVOKABLE QString conditionsFieldText(double value) const;
    Q_INVOKABLE bool conditionsValid(const QString &temperature, const QString &humidity) const;
    Q_INVOKABLE QString conditionsProblem(const QString &temperature, const QString &humidity) const;
    Q_INVOKABLE void recordConditions(const QString &placementId, const QString &temperature, const QString &humidity);

    // --- Drying room --------------------------------------------------------------------
    Q_INVOKABLE void loadRooms(const QString &premisesId);
    Q_INVOKABLE void assignRoom(const QString &harvestId, const QString &locationId);

    // --- Packing ------------------------------------------------------------------------
    Q_INVOKABLE QStringList resizedBoxTags(const QStringList &tags, int count) const;
    Q_INVOKABLE QStringList filledBoxTags(const QString &first, int count) const;
    Q_INVOKABLE bool packValid(bool perBox, const QString &sharedTag, const QStringList &boxTags, int count) const;
    Q_INVOKABLE void pack(const QString &harvestId, int count, bool perBox, const QString &sharedTag,
                          const QStringList &boxTags, const QString &notes);
    // The same with each box's weight typed in `unit` (all blank: no weights).
    Q_INVOKABLE void packWeighed(const QString &harvestId, int count, bool perBox, const QString &sharedTag,
                                 const QStringList &boxTags, const QString &notes, const QStringList &weights,
                                 const QString &unit);
    // Why the typed box weights cannot be sent (translated), or empty.
    Q_INVOKABLE QString boxWeightsProblem(const QStringList &weights, int count, const QString &unit) const;
    // Weighs one packed box afterwards; `weight` typed in `unit`.
    Q_INVOKABLE bool boxWeightValid(const QString &weight, const QString &unit) const;
    Q_INVOKABLE void weighBox(const QString &boxId, const QString &weight, const QString &unit);

    // --- Finishing: input keys unit, dry, waste, prefilledWasteGrams, wasteEdited, notes, wetGrams
    Q_INVOKABLE bool finishValid(const QVariantMap &input) const;
    Q_INVOKABLE QString finishProblem(const QVariantMap &input) const;
    Q_INVOKABLE void finish(const QString &harvestId, const QVariantMap &input);

signals:
    void saved(const QVariant &value);
    void roomsChanged();

private:
    QCoro::Task<> callProcedure(QString name, QJsonObject params, QVariant result);
    // An update of one row that must change exactly that row.
    QCoro::Task<> patchOne(QString table, QString id, QJsonObject values);
    QCoro::Task<> runLoadRooms(QString premisesId);
    void applyRooms(const QList<Location> &spaces);
    static void requireOneChanged(qint64 changed);

    QVariantList m_rooms;
    bool m_roomsLoading = true;
};
