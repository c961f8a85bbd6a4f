#include "HostileFiles.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <vector>

#include <zlib.h>

namespace HostileFiles {

namespace {

int channels(int colourType)
{
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

} // namespace

QByteArray jpeg(QSize size, bool progressive)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBrush(QColor(60, 140, 60));
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), size.width() / 3, size.height() / 3);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray paddedWithEmptyScans(QByteArray jpeg, int count)
{
    const QByteArray scan("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x00\x00", 14);
    jpeg.insert(jpeg.size() - 2, scan.repeated(count));
    return jpeg;
}

QByteArray declaringSide(QByteArray jpeg, int side)
{
    for (const char *frame : {"\xFF\xC0", "\xFF\xC2"}) {
        const qsizetype at = jpeg.indexOf(frame);
        if (at < 0)
            continue;
        jpeg[at + 5] = char(side >> 8);
        jpeg[at + 6] = char(side);
        jpeg[at + 7] = char(side >> 8);
        jpeg[at + 8] = char(side);
    }
    return jpeg;
}

QByteArray halfWithEnd(const QByteArray &jpeg)
{
    return jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2);
}

QByteArray turnedByExif(QByteArray jpeg)
{
    const QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08"
                          "\x00\x01"
                          "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                          "\x00\x00\x00\x00",
                          26);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length) + payload);
    return jpeg;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
                          crc.data());
    return out + crc;
}

QByteArray zlib(const QByteArray &bytes)
{
    return qCompress(bytes, 9).mid(4); // qCompress puts the length first
}

QByteArray zlibOfZeros(int megabytes)
{
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray zeros(1024 * 1024, '\0');
    std::vector<Bytef> out(64 * 1024);
    auto run = [&](int flush, const QByteArray &in) {
        QByteArray got;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            got.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
        return got;
    };
    QByteArray stream = run(Z_SYNC_FLUSH, zeros);
    stream += run(Z_SYNC_FLUSH, zeros).repeated(megabytes - 1); // its back references find zeros anywhere
    stream += run(Z_FINISH, {});
    deflateEnd(&z);
    return stream;
}

QByteArray pngRows(const PngShape &s)
{
    auto rows = [&](int w, int h) {
        QByteArray out;
        const int rowBytes = (w * channels(s.colourType) * s.depth + 7) / 8;
        for (int y = 0; y < h && w > 0; ++y) {
            out += '\0';
            for (int x = 0; x < rowBytes; ++x)
                out += char((x * 7 + y * 3) & (s.colourType == 3 ? 0x11 : 0xFF));
        }
        return out;
    };
    if (!s.interlaced)
        return rows(s.width, s.height);
    static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray out;
    for (const auto &[x0, y0, dx, dy] : kPasses)
        out += rows(s.width > x0 ? (s.width - x0 + dx - 1) / dx : 0, s.height > y0 ? (s.height - y0 + dy - 1) / dy : 0);
    return out;
}

QByteArray png(const PngShape &shape, const QByteArray &data, const QByteArray &extra)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(shape.width), header.data());
    qToBigEndian<quint32>(quint32(shape.height), header.data() + 4);
    header[8] = char(shape.depth);
    header[9] = char(shape.colourType);
    header[12] = char(shape.interlaced ? 1 : 0);
    QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    if (shape.colourType == 3) {
        QByteArray palette;
        for (int i = 0; i < 16; ++i)
            palette += QByteArray(3, char(i * 16));
        out += chunk("PLTE", palette);
    }
    return out + extra + chunk("IDAT", data) + chunk("IEND", {});
}

QByteArray honestPng(const PngShape &shape)
{
    return png(shape, zlib(pngRows(shape)));
}

QByteArray textlessPdf(int side, int square)
{
    const QByteArray box = side > 0 ? QByteArray::number(side) + ' ' + QByteArray::number(side) : "612 792";
    const QByteArray content =
        "0.5 g 100 100 " + QByteArray::number(square) + ' ' + QByteArray::number(square) + " re f";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + "] /Contents 4 0 R >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace HostileFiles
