#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

// Reads a site plan drawing without any outside service: OpenCV finds the
// closed outlines of the drawing (threshold, contours, polygon simplification,
// nesting from the contour hierarchy) and the printed letters inside each;
// each piece of text is brought to the size Tesseract reads best and all are
// read in one run; the piece nearest an outline's centre names it, and its
// words pick the space type with a confidence that says how sure the match
// is. Title blocks, legends and north arrows (told by their words and where
// they lie), the sheet's border, dimensions and scale bars name no space. A
// drawn scale bar ("50 ft" beside a bar) gives the areas' sizes in feet.
//
// What it cannot read: hand sketches with open strokes, photos of paper taken
// at an angle, aerial photos, and plans whose spaces have no closed outline.
namespace PlanReader {

using std::chrono::milliseconds;

struct Limits
{
    qint64 maxBytes = 30 * 1024 * 1024;
    qint64 maxPixels = 50'000'000; // refused before decoding
    int maxSide = 16'000;
    int workingEdge = 2000; // the drawing is read at most this large
    milliseconds ocrBudget{120'000};
    int maxAreas = 400;
};

// Input the reader refuses, with the sentence a person is shown.
class Refused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Area
{
    QString key;
    QString name;
    QString locationType;
    QString parentKey;      // empty at the top level
    double confidence = 0;  // 0 to 1
    QList<QPointF> polygon; // unit-square image coordinates, y down
    std::optional<double> lengthFt;
    std::optional<double> widthFt;
};

struct Result
{
    QList<Area> areas;
    QSize imageSize; // as decoded
    double planConfidence = 0;
    std::optional<double> feetPerPixel; // of the decoded image, when a scale bar was read
    QString summary;
};

// Reads the plan in `bytes` (PNG or JPEG). Throws Refused for what is no image
// or is past the limits.
Result read(const QByteArray &bytes, const Limits &limits = {});

struct TypeGuess
{
    QString locationType;
    double confidence = 0;
};
// The space type a label's words name; `nested` tells whether the outline lies
// inside another (a bed inside a building grows indoors).
TypeGuess typeForLabel(const QString &label, bool nested);

// A label's words as OCR read them, with each misread word mended to the one
// word of the space types or of common plan words it is nearest to (a word
// broken in two joined again); a word near none, or near two, stays as read,
// and so does a word OCR was sure of (`confidences`, 0 to 1, one per word;
// none given: unsure of every word).
QStringList mendLabelWords(const QStringList &words, const QList<double> &confidences = {});

} // namespace PlanReader
