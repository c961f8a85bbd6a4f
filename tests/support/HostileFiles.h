#pragma once

#include <QByteArray>
#include <QSize>

// Small image files that would cost a reader far more than their size, and
// honest ones of the same kinds, for the tests and the benchmark.
namespace HostileFiles {

// A drawing (a green disc on white) as a baseline or progressive JPEG.
QByteArray jpeg(QSize size, bool progressive);

// `count` interleaved DC-first scans that hold no data (14 bytes each), put in
// before the end-of-image marker.
QByteArray paddedWithEmptyScans(QByteArray jpeg, int count);

// The frame header's size changed to `side` x `side`.
QByteArray declaringSide(QByteArray jpeg, int side);

// The first half of the file and an end-of-image marker: every segment and
// marker in place, the scan data cut short.
QByteArray halfWithEnd(const QByteArray &jpeg);

// An Exif block saying "turned a quarter clockwise" (orientation 6), after the start marker.
QByteArray turnedByExif(QByteArray jpeg);

// One PNG chunk, its CRC computed.
QByteArray chunk(const char *type, const QByteArray &data);

// A zlib stream of `bytes`.
QByteArray zlib(const QByteArray &bytes);

// A zlib stream of `megabytes` blocks of 1 MB of zeros: a block repeated is
// about a kilobyte of file for each megabyte it inflates to.
QByteArray zlibOfZeros(int megabytes);

struct PngShape
{
    int width = 100;
    int height = 100;
    int depth = 8;
    int colourType = 2; // RGB
    bool interlaced = false;
};

// The rows as the header wants them (a filter byte before each), of a ramp.
QByteArray pngRows(const PngShape &shape);

// A PNG of `shape` whose image data is `data` (a zlib stream), with `extra`
// chunks before it.
QByteArray png(const PngShape &shape, const QByteArray &data, const QByteArray &extra = {});

// A PNG whose data is what its header declares.
QByteArray honestPng(const PngShape &shape);

// A PDF of one page of `side` x `side` points (a letter page for 0) with no text,
// only a grey square of `square` points: a reader renders the page for OCR.
QByteArray textlessPdf(int side, int square);

} // namespace HostileFiles
