#pragma once

#include "ScreenModel.h"

#include <QString>
#include <QVariantMap>

// The models of the add-farm, edit-farm and archive-farm sheets. Each submit
// sets busy, clears the error line first, and on failure leaves the line that
// UserFacingError gives with every entered value kept; success is announced by
// a signal the sheet forwards to its presenter before it closes.

class AddFarmSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AddFarmSheetModel(QObject *parent = nullptr);

    Q_INVOKABLE void submit(const QString &name, const QString &address, const QString &city, const QString &state,
                            const QString &postalCode, const QString &licenseNumber);
    // The same, awaited: the new farm ({id, name, city, state, address_line1,
    // postal_code}) or an empty map after a failure (errorText says why).
    QCoro::Task<QVariantMap> submitAsync(QString name, QString address, QString city, QString state, QString postalCode,
                                         QString licenseNumber);

signals:
    void created(const QVariantMap &farm);

private:
    // A licence row written by an earlier attempt whose farm insert failed: a
    // retry with the same number uses it instead of writing it again.
    QString m_licenseNumber;
    QString m_licenseId;
};

class EditFarmSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit EditFarmSheetModel(QObject *parent = nullptr);

    // `farm` is the presenter's farm map (id, jurisdiction, isActive are kept).
    Q_INVOKABLE void submit(const QVariantMap &farm, const QString &name, const QString &address, const QString &city,
                            const QString &state, const QString &postalCode);
    QCoro::Task<QVariantMap> submitAsync(QVariantMap farm, QString name, QString address, QString city, QString state,
                                         QString postalCode);

signals:
    // The saved farm: the sent values, the farm's jurisdiction and its own active flag.
    void saved(const QVariantMap &farm);
};

class ArchiveFarmSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ArchiveFarmSheetModel(QObject *parent = nullptr);

    Q_INVOKABLE void submit(const QString &farmId, const QString &reason);
    QCoro::Task<bool> submitAsync(QString farmId, QString reason);

signals:
    void archived();
};
