#pragma once

#include "ScreenModel.h"
#include "models/LocationDetail.h"

#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The sheet that archives a space (and everything nested in it), shared by the
// space page and the farm page. When living plants remain it asks where they go.
// It reads the living count of the subtree itself when it opens, so a stale or
// failed count of the presenting page never offers archiving without a choice;
// the backend refuses that case as well.
class ArchiveLocationSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap location READ locationMap WRITE setLocationMap NOTIFY inputsChanged)
    Q_PROPERTY(qint64 livingCount READ livingCount WRITE setLivingCount NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList destinations READ destinations WRITE setDestinations NOTIFY inputsChanged)
    Q_PROPERTY(QString disposition READ disposition WRITE setDisposition NOTIFY formChanged)
    Q_PROPERTY(QString destinationId READ destinationId WRITE setDestinationId NOTIFY formChanged)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY formChanged)
    Q_PROPERTY(bool confirmDisabled READ confirmDisabled NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY inputsChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY formChanged)
    Q_PROPERTY(bool footerIsWarning READ footerIsWarning NOTIFY formChanged)

public:
    explicit ArchiveLocationSheetModel(QObject *parent = nullptr);

    QVariantMap locationMap() const { return m_location.toJson().toVariantMap(); }
    void setLocationMap(const QVariantMap &map);
    void setLocation(const LocationDetail &location);
    qint64 livingCount() const { return m_livingCount; }
    void setLivingCount(qint64 count);
    QVariantList destinations() const { return m_destinations; }
    void setDestinations(const QVariantList &list);
    QString disposition() const { return m_disposition; }
    void setDisposition(const QString &d);
    QString destinationId() const { return m_destinationId; }
    void setDestinationId(const QString &id);
    QString reason() const { return m_reason; }
    void setReason(const QString &r);

    bool confirmDisabled() const;
    QString title() const;
    QString countText() const;
    QString footer() const;
    bool footerIsWarning() const;
    // The parameters `submit` sends.
    QJsonObject params() const;

    // Reads the living plants of the space and everything inside it.
    Q_INVOKABLE void refreshLivingCount();
    QCoro::Task<> refreshLivingCountAsync();
    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void inputsChanged();
    void formChanged();
    void archived();

private:
    LocationDetail m_location;
    qint64 m_livingCount = 0;
    QVariantList m_destinations;
    QString m_disposition = QStringLiteral("move");
    QString m_destinationId;
    QString m_reason;
};
