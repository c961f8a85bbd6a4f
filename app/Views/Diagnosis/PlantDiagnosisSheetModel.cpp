#include "PlantDiagnosisSheetModel.h"

#include "backend/ClientError.h"
#include "backend/OffThread.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

namespace {
constexpr int kMaxEdge = 1600;
constexpr double kQuality = 0.7;
constexpr std::chrono::seconds kTimeout{120};
// A file past this is not read into memory at all.
constexpr qint64 kMaxPhotoPixels = 100'000'000;
} // namespace

PlantDiagnosisSheetModel::PlantDiagnosisSheetModel(QObject *parent) : ScreenModel(parent) {}

void PlantDiagnosisSheetModel::pickPhoto(const QUrl &file)
{
    if (file.isEmpty())
        return;
    m_readingPhoto = true;
    emit imageChanged();
    start(readPhoto(++m_picks, file));
}

QCoro::Task<> PlantDiagnosisSheetModel::readPhoto(quint64 pick, QUrl file)
{
    QPointer self(this);
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    auto read = [path] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() > kMaxPhotoPixels)
            return QImage();
        return reader.read();
    };
    const QImage image = co_await offThread(std::move(read));
    if (!self || pick != m_picks)
        co_return;
    m_readingPhoto = false;
    if (!image.isNull()) {
        m_image = image;
        m_imageUrl = file;
    }
    emit imageChanged();
}

QByteArray PlantDiagnosisSheetModel::downscaledJpeg(const QImage &image, int maxEdge, double quality)
{
    if (image.isNull())
        return {};
    QImage out = image;
    const int longest = std::max(image.width(), image.height());
    if (maxEdge < longest) {
        const double scale = double(maxEdge) / longest;
        out = image.scaled(int(std::lround(image.width() * scale)), int(std::lround(image.height() * scale)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(quality * 100)));
    if (!writer.write(out.convertToFormat(QImage::Format_RGB32)))
        return {};
    return bytes;
}

QString PlantDiagnosisSheetModel::photoPath(const QString &orgId, const QString &uuid)
{
    return QStringLiteral("org/") + orgId + QStringLiteral("/plant-diagnosis/") + uuid.toUpper() +
           QStringLiteral(".jpg");
}

void PlantDiagnosisSheetModel::analyze()
{
    if (m_image.isNull() || m_analyzing)
        return;
    m_analyzing = true;
    m_error.clear();
    m_pendingId.clear();
    emit changed();
    start(run(++m_runs, m_image));
}

void PlantDiagnosisSheetModel::checkStatus()
{
    if (m_pendingId.isEmpty() || m_checkingStatus)
        return;
    m_checkingStatus = true;
    emit changed();
    start(check(m_runs, m_pendingId));
}

QCoro::Task<std::optional<QJsonObject>> PlantDiagnosisSheetModel::readRow(QString id)
{
    const SupabaseClient::Query query{{QStringLiteral("select"), PlantDiagnosisRecord::kColumns},
                                      {QStringLiteral("id"), QStringLiteral("eq.") + id},
                                      {QStringLiteral("limit"), QStringLiteral("1")}};
    const QJsonArray rows = co_await SupabaseClient::shared().selectJson(QStringLiteral("plant_diagnoses"), query);
    if (rows.isEmpty())
        co_return std::nullopt;
    // Decoded strictly: a row that breaks the record's shape fails the read.
    PlantDiagnosisRecord::fromJson(rows.first().toObject());
    co_return rows.first().toObject();
}

void PlantDiagnosisSheetModel::apply(const std::optional<QJsonObject> &row, const std::optional<QString> &fallback)
{
    if (!row) {
        m_result.clear();
        if (fallback)
            m_error = *fallback;
        else
            m_error.clear();
        emit changed();
        return;
    }
    const PlantDiagnosisRecord record = PlantDiagnosisRecord::fromJson(*row);
    m_pendingId.clear();
    if (record.isComplete()) {
        m_result = row->toVariantMap();
        m_error.clear();
    } else if (record.isFailed()) {
        m_result.clear();
        m_error = record.error.value_or(fallback.value_or(translated(QStringLiteral("The analysis failed."))));
    } else {
        m_result.clear();
        m_error = fallback.value_or(translated(
            QStringLiteral("Still analyzing — this can take a minute. Check status again, or try a new photo.")));
        m_pendingId = record.id;
    }
    emit changed();
}

QCoro::Task<> PlantDiagnosisSheetModel::run(quint64, QImage image)
{
    QPointer self(this);
    const auto finish = [&] {
        if (self) {
            m_analyzing = false;
            emit changed();
        }
    };
    QString id;
    try {
        // Scaled and encoded on the pool, the sheet showing its work meanwhile.
        const QImage photo = image;
        auto encode = [photo] { return downscaledJpeg(photo, kMaxEdge, kQuality); };
        const QByteArray jpeg = co_await offThread(std::move(encode));
        if (!self)
            co_return;
        if (jpeg.isEmpty())
            throw ClientError::http(422, translated(QStringLiteral("Couldn't encode the image.")));
        const AppModel *app = AppModel::instance();
        const QString orgId = app ? app->orgId() : QString();
        const QString path = photoPath(orgId, QUuid::createUuid().toString(QUuid::WithoutBraces));
        co_await SupabaseClient::shared().uploadStorage(QStringLiteral("photos"), path, jpeg,
                                                        QStringLiteral("image/jpeg"));
        if (!self)
            co_return;
        QJsonObject row{{QStringLiteral("organization_id"), orgId},
                        {QStringLiteral("premises_id"), m_premisesId},
                        {QStringLiteral("photo_path"), path}};
        if (!m_locationId.isEmpty())
            row.insert(QStringLiteral("location_id"), m_locationId);
        if (!m_plantId.isEmpty())
            row.insert(QStringLiteral("plant_id"), m_plantId);
        const QJsonArray rows{row};
        const QByteArray answer =
            co_await SupabaseClient::shared().insert(QStringLiteral("plant_diagnoses"), rows, true);
        if (!self)
            co_return;
        const QJsonDocument doc = QJsonDocument::fromJson(answer);
        const QJsonArray inserted = doc.array();
        if (!doc.isArray() || inserted.isEmpty() || !inserted.first().toObject().value(QStringLiteral("id")).isString())
            throw ClientError::http(500, translated(QStringLiteral("Couldn't create the diagnosis record.")));
        id = inserted.first().toObject().value(QStringLiteral("id")).toString();
    } catch (...) {
        if (self)
            m_error = UserFacingError::localizedDescription(std::current_exception());
        finish();
        co_return;
    }

    std::exception_ptr failure;
    try {
        const QJsonObject body{{QStringLiteral("diagnosis_id"), id}};
        co_await SupabaseClient::shared().invokeFunction(QStringLiteral("plant-diagnosis"), body, kTimeout);
        if (!self)
            co_return;
        const std::optional<QJsonObject> row = co_await readRow(id);
        if (!self)
            co_return;
        apply(row, std::nullopt);
        // A run that leaves nothing to show says so rather than ending silently.
        if (!row) {
            m_error = translated(QStringLiteral("The check finished, but its record could not be read. Try again."));
            emit changed();
        }
        if (hasResult())
            emit completed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        const QString message = UserFacingError::localizedDescription(failure);
        try {
            const std::optional<QJsonObject> row = co_await readRow(id);
            if (!self)
                co_return;
            apply(row, message);
        } catch (...) {
            // The second failure is dropped: the first one says what went wrong.
            if (self) {
                m_error = message;
                emit changed();
            }
        }
    }
    finish();
}

QCoro::Task<> PlantDiagnosisSheetModel::check(quint64 runId, QString diagnosisId)
{
    QPointer self(this);
    try {
        const std::optional<QJsonObject> row = co_await readRow(diagnosisId);
        // A run begun meanwhile owns the sheet: this older answer is dropped.
        if (self && m_runs == runId && !m_analyzing)
            apply(row, std::nullopt);
    } catch (...) {
        if (self && m_runs == runId && !m_analyzing)
            m_error = UserFacingError::localizedDescription(std::current_exception());
    }
    if (self) {
        m_checkingStatus = false;
        emit changed();
    }
}
