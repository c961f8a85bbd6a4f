#pragma once

#include "ScreenModel.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The models of the add-space and edit-space sheets, and the choices both offer.
class SpaceSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the space sheets")
    // [{value, label}] of the 20 space types in picker order.
    Q_PROPERTY(QVariantList typeChoices READ typeChoices CONSTANT)
    // [{value, label}] of the four purposes in switch order.
    Q_PROPERTY(QVariantList purposeChoices READ purposeChoices CONSTANT)

public:
    using ScreenModel::ScreenModel;

    QVariantList typeChoices() const;
    QVariantList purposeChoices() const;
    // The purposes a new space of this type starts with, in switch order.
    Q_INVOKABLE QStringList defaultPurposes(const QString &type) const;
    // A stored number as the fields show it: 24.0 -> "24", 7.5 -> "7.5", none -> "".
    Q_INVOKABLE QString numberText(const QVariant &value) const;
};

class AddLocationSheetModel : public SpaceSheetModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AddLocationSheetModel(QObject *parent = nullptr);

    Q_INVOKABLE void submit(const QString &premisesId, const QString &name, const QString &type,
                            const QString &parentId, const QStringList &purposes, const QString &floweringCapacity);
    // True when the space was written; errorText says why not.
    QCoro::Task<bool> submitAsync(QString premisesId, QString name, QString type, QString parentId,
                                  QStringList purposes, QString floweringCapacity);

signals:
    void created();
};

class EditLocationSheetModel : public SpaceSheetModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit EditLocationSheetModel(QObject *parent = nullptr);

    struct Input
    {
        QString locationId;
        QString name;
        QString type;
        QString parentId; // empty: top level
        QStringList purposes;
        QString capacity;
        QString floweringCapacity;
        QString tankGallons;
        bool weeklyReport = false;
        int poolCount = 0;
        QString tagPoolId;           // empty: the farm default
        QString openedWithTagPoolId; // the set the space had when the sheet opened
    };
    enum class Outcome { Refused, Saved, SavedWithoutTagSet };

    // `input` holds the keys of Input (locationId, name, type, parentId, purposes,
    // capacity, floweringCapacity, tankGallons, weeklyReport, poolCount, tagPoolId,
    // openedWithTagPoolId).
    Q_INVOKABLE void submit(const QVariantMap &input);
    QCoro::Task<Outcome> submitAsync(Input input);

signals:
    // The space changed. `complete` is false when the tag set could not be
    // changed after the rest was saved: the sheet stays open with the reason.
    void saved(bool complete);
};
