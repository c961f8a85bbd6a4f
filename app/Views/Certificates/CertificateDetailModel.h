#pragma once

#include "ScreenModel.h"
#include "models/Certificate.h"

#include <QVariantMap>

// One certificate's detail sheet: countdown, gauge and rows of the row it was
// opened with, the name of its space, its stored document and its deletion.
class CertificateDetailModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap certificate READ certificateMap WRITE setCertificate NOTIFY certificateChanged)
    Q_PROPERTY(QString countdown READ countdown NOTIFY certificateChanged)
    Q_PROPERTY(QString tint READ tint NOTIFY certificateChanged)
    // 0..1, or -1 when no gauge is drawn (no date, or expired).
    Q_PROPERTY(double gauge READ gauge NOTIFY certificateChanged)
    // [{label, shown, translate}] in the sheet's order; "Building" is its own row.
    // The detail rows above the building row (type, farm) and below it (dates, issuer, number).
    Q_PROPERTY(QVariantList leadRows READ leadRows NOTIFY certificateChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY certificateChanged)
    Q_PROPERTY(bool hasBuilding READ hasBuilding NOTIFY certificateChanged)
    Q_PROPERTY(QString buildingName READ buildingName NOTIFY buildingChanged)
    Q_PROPERTY(bool buildingLoadFailed READ buildingLoadFailed NOTIFY buildingChanged)
    Q_PROPERTY(bool documentBusy READ documentBusy NOTIFY documentBusyChanged)
    // On the certificate's farm (the organization as a whole for one of no farm).
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY capabilitiesChanged)

public:
    explicit CertificateDetailModel(QObject *parent = nullptr);

    QVariantMap certificateMap() const { return m_map; }
    QString farmId() const { return m_certificate.premises_id.value_or(QString()); }
    bool canUpdate() const { return can(QStringLiteral("certificates.update"), farmId()); }
    bool canDelete() const { return can(QStringLiteral("certificates.delete"), farmId()); }
    void setCertificate(const QVariantMap &certificate);
    QString countdown() const;
    QString tint() const;
    double gauge() const;
    QVariantList leadRows() const;
    QVariantList rows() const;
    bool hasBuilding() const { return m_certificate.location_id.has_value(); }
    QString buildingName() const { return m_buildingName; }
    bool buildingLoadFailed() const { return m_buildingLoadFailed; }
    bool documentBusy() const { return m_documentBusy; }

    Q_INVOKABLE void loadBuildingName();
    Q_INVOKABLE void openDocument();
    Q_INVOKABLE void remove();

signals:
    void certificateChanged();
    void buildingChanged();
    void documentBusyChanged();
    // The document is on this computer: the sheet shows its preview.
    void previewReady(const QString &localPath, const QString &fileName);
    void removed();

private:
    QCoro::Task<> loadBuildingAsync();
    QCoro::Task<> openDocumentAsync();
    QCoro::Task<> removeAsync();
    void setDocumentBusy(bool busy);

    QVariantMap m_map;
    Certificate m_certificate;
    QString m_buildingName;
    bool m_buildingLoadFailed = false;
    bool m_documentBusy = false;
};
