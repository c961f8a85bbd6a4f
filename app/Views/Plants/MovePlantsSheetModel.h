#pragma once

#include "ScreenModel.h"
#include "shell/LoadGuard.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Moves chosen plants into another growing space with move_plants, warning
// (never blocking) when the destination's flowering capacity would be exceeded.
// `moved` carries the number of plants the backend moved.
class MovePlantsSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList locations MEMBER m_locations NOTIFY inputsChanged)
    Q_PROPERTY(QStringList plantIds MEMBER m_plantIds NOTIFY inputsChanged)
    Q_PROPERTY(QString locationId READ locationId WRITE setLocationId NOTIFY formChanged)
    Q_PROPERTY(QString reason MEMBER m_reason NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(bool canMove READ canMove NOTIFY formChanged)
    Q_PROPERTY(QString floweringWarn READ floweringWarn NOTIFY floweringWarnChanged)

public:
    explicit MovePlantsSheetModel(QObject *parent = nullptr);

    QString locationId() const { return m_locationId; }
    void setLocationId(const QString &id);
    QString title() const;
    bool canMove() const { return !busy() && !m_locationId.isEmpty(); }
    QString floweringWarn() const { return m_floweringWarn; }

    Q_INVOKABLE void submit();

    QJsonObject params() const;
    // The moved count of a reply: a bare integer, else the number of ids sent.
    static qint64 movedCount(const QByteArray &body, qint64 sent);

signals:
    void inputsChanged();
    void formChanged();
    void floweringWarnChanged();
    void moved(int count);

private:
    QCoro::Task<> runFloweringCheck(LoadGuard::Ticket ticket, QString location);
    QCoro::Task<> runSubmit(QJsonObject params);

    QVariantList m_locations;
    QStringList m_plantIds;
    QString m_locationId;
    QString m_reason;
    QString m_floweringWarn;
    LoadGuard m_warnChecks;
};
