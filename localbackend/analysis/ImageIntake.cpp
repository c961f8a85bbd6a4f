#include "ImageIntake.h"

#include "codecs/ImageCodecs.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtEndian>

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <zlib.h>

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
    int scans = 0;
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
        if (++scans > kMaxJpegScans)
            return false;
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

// --- what a PNG's compressed data inflates to --------------------------------------------------

int pngChannels(int colourType)
{
    switch (colourType) {
    case 0: // grey
    case 3: // palette
        return 1;
    case 4: // grey and alpha
        return 2;
    case 2: // RGB
        return 3;
    case 6: // RGBA
        return 4;
    default:
        return 0;
    }
}

bool pngDepthFits(int colourType, int depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return depth == 8 || depth == 16;
    }
}

// The bytes the image data of the header `ihdr` (the chunk's data) inflates
// to: a filter byte and the packed pixels of each row, of each of the seven
// passes of an interlaced image. 0 for a header no PNG has.
qint64 pngDataBytes(const uchar *ihdr)
{
    const qint64 width = be32(ihdr);
    const qint64 height = be32(ihdr + 4);
    const int depth = ihdr[8];
    const int colourType = ihdr[9];
    const int interlace = ihdr[12];
    const int channels = pngChannels(colourType);
    if (channels == 0 || !pngDepthFits(colourType, depth) || interlace > 1)
        return 0;
    auto rows = [&](qint64 w, qint64 h) { return w > 0 && h > 0 ? h * (1 + (w * channels * depth + 7) / 8) : 0; };
    if (interlace == 0)
        return rows(width, height);
    static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 total = 0;
    for (const auto &[x0, y0, dx, dy] : kPasses)
        total += rows(width > x0 ? (width - x0 + dx - 1) / dx : 0, height > y0 ? (height - y0 + dy - 1) / dy : 0);
    return total;
}

// A zlib stream fed in pieces, inflated only to count what it gives.
class Inflater
{
public:
    Inflater() : m_scratch(64 * 1024) { m_sound = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // False as soon as the stream gives more than `cap` bytes or the deadline
    // passes; what follows the stream's end is never inflated (nor do decoders).
    bool feed(const uchar *data, qsizetype size, qint64 cap, const QDeadlineTimer &deadline)
    {
        if (!m_sound || m_ended)
            return true;
        m_stream.next_in = const_cast<Bytef *>(data);
        m_stream.avail_in = uInt(size);
        do {
            m_stream.next_out = m_scratch.data();
            m_stream.avail_out = uInt(m_scratch.size());
            const int result = ::inflate(&m_stream, Z_NO_FLUSH);
            m_inflated += qint64(m_scratch.size() - m_stream.avail_out);
            if (m_inflated > cap || deadline.hasExpired())
                return false;
            if (result == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            if (result == Z_BUF_ERROR) // wants the next piece
                break;
            if (result != Z_OK) {
                m_sound = false;
                break;
            }
        } while (m_stream.avail_in > 0 || m_stream.avail_out == 0);
        return true;
    }
    qint64 inflated() const { return m_inflated; }
    bool sound() const { return m_sound; }

private:
    z_stream m_stream{};
    std::vector<Bytef> m_scratch;
    qint64 m_inflated = 0;
    bool m_sound = false;
    bool m_ended = false;
};

// Where the compressed text of a zTXt, iCCP or iTXt chunk starts in its data,
// or -1 when it holds none.
qsizetype pngCompressedText(const char *type, const uchar *data, qsizetype length)
{
    const auto *end = data + length;
    const auto *keyword = static_cast<const uchar *>(std::memchr(data, 0, size_t(length)));
    if (!keyword)
        return -1;
    if (std::memcmp(type, "iTXt", 4) != 0)
        return keyword + 2 <= end ? keyword + 2 - data : -1; // the method byte, then the text
    if (keyword + 3 > end || keyword[1] == 0)                // not compressed
        return -1;
    const auto *language = static_cast<const uchar *>(std::memchr(keyword + 3, 0, size_t(end - (keyword + 3))));
    if (!language)
        return -1;
    const auto *translated = static_cast<const uchar *>(std::memchr(language + 1, 0, size_t(end - (language + 1))));
    return translated ? translated + 1 - data : -1;
}

// Whether the image data inflates to exactly the bytes the header declares,
// and the compressed metadata to no more than kMaxPngMetadata. Stops at the
// first byte past either, so a stream that would inflate to gigabytes costs
// no more than an honest image of the declared size.
bool pngDataFits(const QByteArray &b, const QDeadlineTimer &deadline)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype n = b.size();
    const qint64 expected = pngDataBytes(p + 16);
    if (expected <= 0)
        return false;
    Inflater image;
    qint64 metadata = 0;
    qsizetype at = kPngSignature.size();
    while (at + 12 <= n) {
        const qint64 length = be32(p + at);
        if (length > n - at - 12)
            return false;
        const char *type = b.constData() + at + 4;
        const uchar *data = p + at + 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!image.feed(data, length, expected, deadline) || !image.sound())
                return false;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return image.inflated() == expected;
        } else if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0 ||
                   std::memcmp(type, "iTXt", 4) == 0) {
            if (const qsizetype text = pngCompressedText(type, data, length); text >= 0) {
                Inflater inflater;
                if (!inflater.feed(data + text, length - text, kMaxPngMetadata - metadata, deadline))
                    return false;
                metadata += inflater.inflated();
            }
        }
        at += 12 + length;
    }
    return false;
}

// --- JPEG --------------------------------------------------------------------------------------
// Decoded here with libjpeg rather than through the codecs module: its
// callbacks stop a decode at the time bound, at a scan past kMaxJpegScans, and
// at the first sign that scan data is missing (libjpeg would otherwise warn,
// fill the blocks it lacks with grey and give a whole image).

struct JpegGuard
{
    jpeg_error_mgr manager; // first: libjpeg hands callbacks a pointer to it
    std::jmp_buf jump;
    QDeadlineTimer deadline;
};

[[noreturn]] void jpegStop(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegGuard *>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // traces
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER: // a marker where more scan data was due: cut short
    case JWRN_JPEG_EOF:   // the file ended before its end-of-image marker
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: // a scan that repeats or skips a refinement
        jpegStop(info);
    default:
        break; // extraneous bytes, unknown versions: read as any decoder does
    }
}

void jpegProgress(j_common_ptr info)
{
    const auto *guard = reinterpret_cast<const JpegGuard *>(info->err);
    if (guard->deadline.hasExpired() || reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans)
        jpegStop(info);
}

// The orientation (1 to 8) an Exif block among `marker` gives, 1 without one.
int exifOrientation(jpeg_saved_marker_ptr marker)
{
    for (; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        const uchar *t = marker->data + 6;
        const qint64 n = qint64(marker->data_length) - 6;
        const bool little = t[0] == 'I' && t[1] == 'I';
        if (!little && !(t[0] == 'M' && t[1] == 'M'))
            return 1;
        auto u16 = [&](qint64 at) {
            return little ? qFromLittleEndian<quint16>(t + at) : qFromBigEndian<quint16>(t + at);
        };
        auto u32 = [&](qint64 at) {
            return little ? qFromLittleEndian<quint32>(t + at) : qFromBigEndian<quint32>(t + at);
        };
        const qint64 ifd = u32(4);
        if (ifd < 8 || ifd + 2 > n)
            return 1;
        for (int i = 0, count = u16(ifd); i < count; ++i) {
            const qint64 entry = ifd + 2 + 12 * qint64(i);
            if (entry + 12 > n)
                break;
            if (u16(entry) == 0x0112 && u16(entry + 2) == 3) { // orientation, a short
                const int value = u16(entry + 8);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
        return 1;
    }
    return 1;
}

// The photo turned upright as its orientation says.
void turnUpright(cv::Mat &image, int orientation)
{
    if (orientation >= 5) {
        cv::Mat turned;
        cv::transpose(image, turned);
        image = turned;
    }
    switch (orientation) {
    case 2:
    case 6:
        cv::flip(image, image, 1);
        break;
    case 3:
    case 7:
        cv::flip(image, image, -1);
        break;
    case 4:
    case 8:
        cv::flip(image, image, 0);
        break;
    default:
        break;
    }
}

// One row of Adobe's inverted CMYK as BGR, or grey.
void cmykRow(const uchar *cmyk, uchar *out, int width, bool colour)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        const int r = k - ((255 - cmyk[0]) * k >> 8);
        const int g = k - ((255 - cmyk[1]) * k >> 8);
        const int b = k - ((255 - cmyk[2]) * k >> 8);
        if (colour) {
            *out++ = uchar(b);
            *out++ = uchar(g);
            *out++ = uchar(r);
        } else {
            *out++ = uchar((r * 299 + g * 587 + b * 114 + 500) / 1000);
        }
    }
}

void jpegRead(jpeg_decompress_struct &info, const QByteArray &bytes, int factor, bool colour, cv::Mat &image,
              std::vector<uchar> &row, int &orientation)
{
    jpeg_mem_src(&info, reinterpret_cast<const uchar *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    info.scale_num = 1;
    info.scale_denom = unsigned(factor);
    jpeg_start_decompress(&info);
    image.create(int(info.output_height), int(info.output_width), colour ? CV_8UC3 : CV_8UC1);
    row.resize(size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW target = cmyk ? row.data() : image.ptr<uchar>(y);
        jpeg_read_scanlines(&info, &target, 1);
        if (cmyk)
            cmykRow(row.data(), image.ptr<uchar>(y), int(info.output_width), colour);
    }
    orientation = exifOrientation(info.marker_list);
    jpeg_finish_decompress(&info);
}

// The JPEG decoded at 1/`factor` of its size (8-bit BGR or grey) and turned
// upright, or false for a damaged file, one of too many scans, or one whose
// decode ran past the time bound.
bool jpegDecode(const QByteArray &bytes, int factor, bool colour, cv::Mat &image)
{
    std::vector<uchar> row;
    int orientation = 1;
    jpeg_decompress_struct info{};
    JpegGuard guard{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&guard.manager);
    guard.manager.error_exit = jpegStop;
    guard.manager.emit_message = jpegMessage;
    guard.deadline = QDeadlineTimer(std::chrono::seconds(kDecodeSeconds));
    progress.progress_monitor = jpegProgress;
    if (setjmp(guard.jump)) {
        jpeg_destroy_decompress(&info);
        image.release();
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpegRead(info, bytes, factor, colour, image, row, orientation);
    jpeg_destroy_decompress(&info);
    turnUpright(image, orientation);
    return true;
}

// Every check but the JPEG's scan data: the bytes, the header, the pixel caps,
// the segments or chunks to the end, a PNG's data inflated and counted.
Header admit(const QByteArray &bytes, const Limits &limits)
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
    if (found->format == Format::Png && !pngDataFits(bytes, QDeadlineTimer(std::chrono::seconds(kDecodeSeconds))))
        throw Refused(Reason::Damaged);
    return *found;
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
    const Header admitted = admit(bytes, limits);
    // An eighth of a JPEG takes all its scan data but little of the work.
    cv::Mat thrownAway;
    if (admitted.format == Format::Jpeg && !jpegDecode(bytes, 8, false, thrownAway))
        throw Refused(Reason::Damaged);
    return admitted;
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
    const Header checked = admit(bytes, limits);
    // A reader that works on a smaller copy has the image decoded smaller
    // (JPEG decodes at 1/2, 1/4 or 1/8 directly), never below its working edge.
    const int factor = reduction(checked.size, workingEdge);
    cv::Mat image;
    if (checked.format == Format::Jpeg) {
        if (!jpegDecode(bytes, factor, colour, image))
            throw Refused(Reason::Damaged);
    } else {
        // The PNG's data was counted to the declared size: its decode takes no
        // more than an honest image of that size.
        static constexpr int kGrey[] = {cv::IMREAD_GRAYSCALE, cv::IMREAD_REDUCED_GRAYSCALE_2,
                                        cv::IMREAD_REDUCED_GRAYSCALE_4, cv::IMREAD_REDUCED_GRAYSCALE_8};
        static constexpr int kColour[] = {cv::IMREAD_COLOR, cv::IMREAD_REDUCED_COLOR_2, cv::IMREAD_REDUCED_COLOR_4,
                                          cv::IMREAD_REDUCED_COLOR_8};
        const int step = factor == 1 ? 0 : factor == 2 ? 1 : factor == 4 ? 2 : 3;
        const cv::Mat encoded(1, int(bytes.size()), CV_8UC1, const_cast<char *>(bytes.constData()));
        try {
            image = ImageCodecs::decode(encoded, colour ? kColour[step] : kGrey[step]);
        } catch (const cv::Exception &) {
            image = cv::Mat();
        }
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
