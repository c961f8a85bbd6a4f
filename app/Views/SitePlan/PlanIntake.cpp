#include "PlanIntake.h"

#include "i18n/Translator.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace PlanIntake {

namespace {
// A plan image past this many megabytes of pixels is not a drawing anyone exported on purpose.
constexpr int kAllocationLimitMb = 512;
// Files read whole into memory are bounded too.
constexpr qint64 kMaxFileBytes = 100 * 1024 * 1024;
} // namespace

QImage decodeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMb);
    return reader.read();
}

QSize pageTargetSize(const QSizeF &pageSize)
{
    const double longest = std::max(pageSize.width(), pageSize.height());
    if (longest <= 0)
        return {};
    const double s = std::min(kPageEdge / longest, kMaxPageEnlargement);
    return QSize(int(std::round(pageSize.width() * s)), int(std::round(pageSize.height() * s)));
}

std::optional<QImage> renderFirstPage(const QString &path)
{
    QPdfDocument document;
    document.load(path);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    // The page size PDFium reports is already turned by the page's rotation.
    const QSize target = pageTargetSize(document.pagePointSize(0));
    if (target.isEmpty())
        return std::nullopt;
    const QImage page = document.render(0, target);
    if (page.isNull())
        return std::nullopt;
    QImage flat(target, QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(QRect(QPoint(0, 0), target), page);
    painter.end();
    return flat;
}

std::variant<Picked, QString> readChosen(const QUrl &file, bool photo, const QString &photoName)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (photo) {
        QFile f(path);
        const QImage image = f.open(QIODevice::ReadOnly) ? decodeImage(f.readAll()) : QImage();
        if (image.isNull())
            return QStringLiteral("Couldn't read that photo.");
        return Picked{image, photoName};
    }
    if (!QFileInfo(path).isReadable())
        return QStringLiteral("Couldn't open that file.");
    return readFile(path);
}

std::variant<Picked, QString> readFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.suffix().toLower() == QLatin1String("pdf")) {
        const auto page = renderFirstPage(path);
        if (!page)
            return QStringLiteral("Couldn't read that PDF.");
        return Picked{*page, info.completeBaseName() + QStringLiteral(".jpg")};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return QStringLiteral("Only PDF and image files are supported.");
    const QImage image = decodeImage(file.readAll());
    if (image.isNull())
        return QStringLiteral("Only PDF and image files are supported.");
    return Picked{image, info.fileName()};
}

QImage downscaled(const QImage &image, int maxEdge)
{
    const int longest = std::max(image.width(), image.height());
    if (longest <= maxEdge || longest == 0)
        return image;
    const double f = double(maxEdge) / longest;
    return image.scaled(int(std::round(image.width() * f)), int(std::round(image.height() * f)), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

std::optional<QByteArray> jpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(flat) || out.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace PlanIntake
