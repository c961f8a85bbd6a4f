#pragma once

#include "Views/ScreenModel.h"
#include "diagnosis/PlantDiagnosis.h"

#include <QImage>
#include <QUrl>
#include <QVariantMap>

// A photo check of one plant: the picked photo scaled down and uploaded, the
// row created, the backend's screening called, the row read back; "Check
// status" reads it again while the screening has not finished.
class PlantDiagnosisSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString locationId MEMBER m_locationId NOTIFY inputsChanged)
    Q_PROPERTY(QString plantId MEMBER m_plantId NOTIFY inputsChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    // A picked photo is being read (off the main thread).
    Q_PROPERTY(bool readingPhoto READ readingPhoto NOTIFY imageChanged)
    Q_PROPERTY(bool analyzing READ analyzing NOTIFY changed)
    Q_PROPERTY(bool checkingStatus READ checkingStatus NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString pendingDiagnosisId READ pendingDiagnosisId NOTIFY changed)
    Q_PROPERTY(QVariantMap result READ result NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)

public:
    explicit PlantDiagnosisSheetModel(QObject *parent = nullptr);

    QUrl imageUrl() const { return m_imageUrl; }
    bool hasImage() const { return !m_image.isNull(); }
    bool readingPhoto() const { return m_readingPhoto; }
    bool analyzing() const { return m_analyzing; }
    bool checkingStatus() const { return m_checkingStatus; }
    QString error() const { return m_error; }
    QString pendingDiagnosisId() const { return m_pendingId; }
    QVariantMap result() const { return m_result; }
    bool hasResult() const { return !m_result.isEmpty(); }

    // A file chosen in the dialog: read with its EXIF orientation applied, on
    // the pool (a 12-megapixel photo). A file that forms no image changes
    // nothing; a later pick wins over one still being read.
    Q_INVOKABLE void pickPhoto(const QUrl &file);
    Q_INVOKABLE void analyze();
    Q_INVOKABLE void checkStatus();

    // The photo as JPEG at `quality` (0..1), its longer edge at most `maxEdge`
    // pixels; smaller photos keep their size. Empty when encoding fails.
    static QByteArray downscaledJpeg(const QImage &image, int maxEdge, double quality);
    // "org/<org>/plant-diagnosis/<UUID>.jpg", the UUID upper-case.
    static QString photoPath(const QString &orgId, const QString &uuid);

signals:
    void inputsChanged();
    void imageChanged();
    void changed();
    // A run ended with a completed check.
    void completed();

private:
    QCoro::Task<> readPhoto(quint64 pick, QUrl file);
    QCoro::Task<> run(quint64 runId, QImage image);
    QCoro::Task<> check(quint64 runId, QString diagnosisId);
    QCoro::Task<std::optional<QJsonObject>> readRow(QString id);
    // Applies a read row (or none) as the sheet's table says.
    void apply(const std::optional<QJsonObject> &row, const std::optional<QString> &fallback);

    QString m_premisesId;
    QString m_locationId;
    QString m_plantId;
    QUrl m_imageUrl;
    QImage m_image;
    bool m_readingPhoto = false;
    quint64 m_picks = 0;
    bool m_analyzing = false;
    bool m_checkingStatus = false;
    QString m_error;
    QString m_pendingId;
    QVariantMap m_result;
    // Each run takes a new number; a status check begun before it is dropped.
    quint64 m_runs = 0;
};
