#include "ImageIntake.h"

#include "codecs/ImageCodecs.h"

#include <QFile>
#include <QtEndian>

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace ImageIntake {

namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

quint32 be32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

quint16 be16(const uchar *p)
{
    return qFromBigEndian<quint16>(p);
}

// Markers that stand alone, without a length: TEM, RST0..7, SOI.
bool standalone(uchar marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// SOF0..SOF15 but DHT, JPG and DAC, which share the range.
bool frameMarker(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<QSize> pngSize(const QByteArray &b)
{
    if (b.size() < 24 || !b.startsWith(kPngSignature) || b.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    return QSize(int(std::min<quint32>(be32(p + 16), INT_MAX)), int(std::min<quint32>(be32(p + 20), INT_MAX)));
}

std::optional<QSize> jpegSize(const QByteArray &b)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype n = b.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF)
            return std::nullopt;
        const uchar marker = p[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (standalone(marker)) {
            at += 2;
            continue;
        }
        const qsizetype length = be16(p + at + 2);
        if (frameMarker(marker)) {
            if (at + 9 > n)
                return std::nullopt;
            return QSize(be16(p + at + 7), be16(p + at + 5));
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

bool pngComplete(const QByteArray &b)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype n = b.size();
    qsizetype at = kPngSignature.size();
    while (at + 12 <= n) {
        const qint64 length = be32(p + at);
        if (length > n)
            return false;
        if (b.mid(at + 4, 4) == "IEND")
            return true;
        at += 12 + length;
    }
    return false;
}

bool jpegComplete(const QByteArray &b)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype n = b.size();
    qsizetype at = 2;
    while (at + 2 <= n) {
        if (p[at] != 0xFF)
            return false;
        const uchar marker = p[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9)
            return true;
        if (standalone(marker))
            continue;
        if (at + 2 > n)
            return false;
        const qsizetype length = be16(p + at);
        if (length < 2)
            return false;
        at += length;
        if (marker != 0xDA)
            continue;
        // The entropy-coded data of a scan runs to the next marker that is
        // neither a stuffed zero nor a restart.
        while (at + 1 < n) {
            if (p[at] == 0xFF && p[at + 1] != 0x00 && p[at + 1] != 0xFF && !(p[at + 1] >= 0xD0 && p[at + 1] <= 0xD7))
                break;
            ++at;
        }
        if (at + 1 >= n)
            return false;
    }
    return false;
}

} // namespace

Refused::Refused(Reason reason)
    : std::runtime_error(reason == Reason::TooManyBytes    ? "the file is larger than this reader takes"
                         : reason == Reason::NotAnImage    ? "the file is not a PNG or JPEG image"
                         : reason == Reason::TooManyPixels ? "the image has more pixels than this reader takes"
                                                           : "the image is damaged or cut short"),
      m_reason(reason)
{
}

std::optional<Header> header(const QByteArray &bytes)
{
    if (const auto size = pngSize(bytes))
        return Header{Format::Png, *size};
    if (const auto size = jpegSize(bytes))
        return Header{Format::Jpeg, *size};
    return std::nullopt;
}

bool complete(const QByteArray &bytes, Format format)
{
    return format == Format::Png ? pngComplete(bytes) : jpegComplete(bytes);
}

Header check(const QByteArray &bytes, const Limits &limits)
{
    if (bytes.size() > limits.maxBytes)
        throw Refused(Reason::TooManyBytes);
    const std::optional<Header> found = header(bytes);
    if (!found)
        throw Refused(Reason::NotAnImage);
    const QSize size = found->size;
    if (size.width() <= 0 || size.height() <= 0)
        throw Refused(Reason::Damaged);
    if (size.width() > limits.maxSide || size.height() > limits.maxSide ||
        qint64(size.width()) * size.height() > limits.maxPixels)
        throw Refused(Reason::TooManyPixels);
    if (!complete(bytes, found->format))
        throw Refused(Reason::Damaged);
    return *found;
}

int reduction(QSize size, int workingEdge)
{
    const int longest = std::max(size.width(), size.height());
    int factor = 1;
    while (workingEdge > 0 && factor < 8 && longest / (factor * 2) >= workingEdge)
        factor *= 2;
    return factor;
}

cv::Mat decode(const QByteArray &bytes, const Limits &limits, bool colour, int workingEdge)
{
    const Header checked = check(bytes, limits);
    // A reader that works on a smaller copy has the image decoded smaller
    // (JPEG decodes at 1/2, 1/4 or 1/8 directly), never below its working edge.
    const int factor = reduction(checked.size, workingEdge);
    static constexpr int kGrey[] = {cv::IMREAD_GRAYSCALE, cv::IMREAD_REDUCED_GRAYSCALE_2,
                                    cv::IMREAD_REDUCED_GRAYSCALE_4, cv::IMREAD_REDUCED_GRAYSCALE_8};
    static constexpr int kColour[] = {cv::IMREAD_COLOR, cv::IMREAD_REDUCED_COLOR_2, cv::IMREAD_REDUCED_COLOR_4,
                                      cv::IMREAD_REDUCED_COLOR_8};
    const int step = factor == 1 ? 0 : factor == 2 ? 1 : factor == 4 ? 2 : 3;
    const cv::Mat encoded(1, int(bytes.size()), CV_8UC1, const_cast<char *>(bytes.constData()));
    cv::Mat image;
    try {
        image = ImageCodecs::decode(encoded, colour ? kColour[step] : kGrey[step]);
    } catch (const cv::Exception &) {
        image = cv::Mat();
    }
    // The decoder gives what the header declared (at the scale asked for, turned
    // upright as a photo's orientation says), or nothing.
    auto near = [](int got, int declared, int f) { return std::abs(got - (declared + f - 1) / f) <= 1; };
    const QSize d = checked.size;
    const bool asDeclared = near(image.cols, d.width(), factor) && near(image.rows, d.height(), factor);
    const bool turned = near(image.cols, d.height(), factor) && near(image.rows, d.width(), factor);
    if (image.empty() || !(asDeclared || turned))
        throw Refused(Reason::Damaged);
    return image;
}

std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxBytes)
        throw Refused(Reason::TooManyBytes);
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        throw Refused(Reason::TooManyBytes);
    return bytes;
}

} // namespace ImageIntake
