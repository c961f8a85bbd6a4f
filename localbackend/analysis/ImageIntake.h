#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>
#include <stdexcept>

namespace cv {
class Mat;
}

// The one way a stored image reaches a reader (plan drawings, tapped
// captures, plant photos, photographed documents). An image's header says how
// many pixels it will take once decoded, and a few hundred bytes can promise
// gigabytes: the header is read first and the image refused past the reader's
// caps before anything is decoded, so what a decode may take is known before
// it starts. Only PNG and JPEG are taken, and only whole: a file cut short or
// damaged is refused rather than read as a grey page. What a file holds is then
// held to what its header declared: a JPEG's scans are counted and its scan
// data read to the last block, a PNG's compressed data is inflated no further
// than the declared pixels take, and each decode has a time bound. A file past
// any of these is refused as damaged, so a small file can cost no more than an
// honest image of the size it declares.
namespace ImageIntake {

enum class Format { Png, Jpeg };

struct Header
{
    Format format = Format::Png;
    QSize size; // as declared, before any decode
};

// Each reader's own caps.
struct Limits
{
    qint64 maxBytes = 0;
    qint64 maxPixels = 0;
    int maxSide = 0;
};

// Why an image was refused; each reader words it for its own screen.
enum class Reason { TooManyBytes, NotAnImage, TooManyPixels, Damaged };

class Refused : public std::runtime_error
{
public:
    explicit Refused(Reason reason);
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// The format and the pixel size the header declares, read without decoding;
// nothing for any content other than PNG and JPEG.
std::optional<Header> header(const QByteArray &bytes);

// A JPEG of more scans than this is no photo or drawing any encoder writes (a
// progressive one takes about ten); each scan costs a pass over every block.
inline constexpr int kMaxJpegScans = 100;

// What the compressed text and colour-profile chunks of a PNG may inflate to, together.
inline constexpr qint64 kMaxPngMetadata = 4 * 1024 * 1024;

// The time one image's checks and decode may take: several times what the
// largest image a reader takes needs.
inline constexpr int kDecodeSeconds = 20;

// Whether the file runs to its end: a PNG to its IEND chunk, a JPEG's
// segments and at most kMaxJpegScans scans to its end-of-image marker.
bool complete(const QByteArray &bytes, Format format);

// The header of `bytes` once it passed every check (for a reader that hands
// the file to a program rather than decoding it): a JPEG is decoded at an
// eighth of its size and thrown away, which reads every scan to its end, a
// PNG's data inflated and counted. Throws Refused.
Header check(const QByteArray &bytes, const Limits &limits);

// The fraction (1, 2, 4 or 8) an image of `size` is decoded at for a reader
// working on at most `workingEdge` pixels a side (0: the whole image).
int reduction(QSize size, int workingEdge);

// The checked image decoded in colour (8-bit BGR) or grey. With a
// `workingEdge`, an image at least twice as large is decoded at a half, a
// quarter or an eighth of its size, its longer side still at least that edge.
// Throws Refused.
cv::Mat decode(const QByteArray &bytes, const Limits &limits, bool colour, int workingEdge = 0);

// The bytes of a stored file, read only when its size on disk is within
// `maxBytes`; nothing when it is missing or unreadable. Throws Refused
// (TooManyBytes) for a larger one.
std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes);

} // namespace ImageIntake
