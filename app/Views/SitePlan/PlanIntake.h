#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// Turning what a person picks into the plan image that is read: photos and
// image files decoded with their orientation applied, a PDF's first page
// rendered onto white. Pure apart from reading the picked file.
namespace PlanIntake {

// Longest side of a rendered PDF page, and how much a small page may be enlarged.
constexpr double kPageEdge = 2000;
constexpr double kMaxPageEnlargement = 4;
// What an upload is scaled to before it is sent.
constexpr int kUploadEdge = 2000;

// Bytes decoded as an image with its EXIF orientation applied; a null image
// when they are none (or would take more memory than a plan may).
QImage decodeImage(const QByteArray &bytes);

// The rendered size of a page whose (already turned) size in points is `pageSize`:
// the longer side 2000, a small page at most four times enlarged.
QSize pageTargetSize(const QSizeF &pageSize);

// The first page of the PDF at `path`, rendered at pageTargetSize onto white;
// nothing when it does not open, has no pages or its first page has no area.
std::optional<QImage> renderFirstPage(const QString &path);

struct Picked
{
    QImage image;
    QString fileName;
};
// The plan image of a picked file and the name it is recorded under, or the
// sentence to show (a source text: the caller translates it, so this may run
// off the main thread): "pdf" (lower-cased extension) takes the PDF route, anything
// else must decode as an image.
std::variant<Picked, QString> readFile(const QString &path);

// What a person chose in a file dialog: a photo (decoded as an image and
// recorded as `photoName`) or a file that readFile takes; else the sentence
// to show (a source text).
std::variant<Picked, QString> readChosen(const QUrl &file, bool photo, const QString &photoName);

// `image` scaled so its longer side is at most `maxEdge` (never enlarged).
QImage downscaled(const QImage &image, int maxEdge);

// JPEG bytes of `image` at `quality` (0 to 100), flattened onto white.
std::optional<QByteArray> jpeg(const QImage &image, int quality);

} // namespace PlanIntake
