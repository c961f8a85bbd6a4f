#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

// A USDZ package is a zip that AR viewers read in place: every entry stored
// (no compression) and its data starting on a 64-byte boundary, the root
// layer first. Written by hand: no USD library is at hand here.
namespace UsdzArchive {

struct Entry
{
    QString name; // path inside the package, "/"-separated
    QByteArray data;
};

// The classic zip format keeps counts and name lengths in 16 bits and sizes and
// offsets in 32. A package past one of them is refused whole rather than written
// with wrapped numbers that no reader could follow. Lowered only by tests, which
// cannot hold 4 GiB.
struct Limits
{
    quint64 entries = 0xFFFF;
    quint64 nameBytes = 0xFFFF;
    quint64 bytes = 0xFFFFFFFF;
};

// Thrown by pack, before anything is written; what() says which limit was passed.
class TooLarge : public std::length_error
{
public:
    using std::length_error::length_error;
};

QByteArray pack(const QList<Entry> &entries, const Limits &limits = {});

} // namespace UsdzArchive
