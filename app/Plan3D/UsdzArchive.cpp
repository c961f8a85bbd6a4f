#include "UsdzArchive.h"

#include "Checksum.h"

#include <QtEndian>

namespace UsdzArchive {

namespace {

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A padding extra field whose id no reader acts on.
constexpr quint16 kPaddingFieldId = 0x1986;
constexpr quint64 kLocalHeader = 30;
constexpr quint64 kDirectoryHeader = 46;

struct Placed
{
    QByteArray name;
    quint64 offset = 0; // of the local header
    quint64 pad = 0;    // the extra field that aligns the data
    quint64 size = 0;
};

// Where every entry and the directory go, checked against the limits before a
// byte is written: each number below is later narrowed to its field's width.
QList<Placed> place(const QList<Entry> &entries, const Limits &limits, quint64 *directoryStart, quint64 *directorySize)
{
    if (quint64(entries.size()) > limits.entries)
        throw TooLarge("The AR file would hold " + std::to_string(entries.size()) + " files; a zip holds at most " +
                       std::to_string(limits.entries) + ".");
    QList<Placed> placed;
    placed.reserve(entries.size());
    quint64 at = 0;
    for (const Entry &e : entries) {
        Placed p;
        p.name = e.name.toUtf8();
        if (quint64(p.name.size()) > limits.nameBytes)
            throw TooLarge("An AR file entry's name is " + std::to_string(p.name.size()) +
                           " bytes long; a zip allows at most " + std::to_string(limits.nameBytes) + ".");
        p.offset = at;
        p.size = quint64(e.data.size());
        const quint64 headerEnd = at + kLocalHeader + quint64(p.name.size());
        p.pad = (64 - headerEnd % 64) % 64;
        if (p.pad > 0 && p.pad < 4)
            p.pad += 64; // an extra field needs room for its own id and length
        at = headerEnd + p.pad + p.size;
        placed.append(p);
    }
    *directoryStart = at;
    for (const Placed &p : placed)
        at += kDirectoryHeader + quint64(p.name.size());
    *directorySize = at - *directoryStart;
    // The directory's start and size are the largest offsets and sizes written:
    // every entry lies before it.
    if (at > limits.bytes)
        throw TooLarge("The AR file would be " + std::to_string(at) + " bytes long; a zip without extensions holds " +
                       "at most " + std::to_string(limits.bytes) + ".");
    return placed;
}

} // namespace

QByteArray pack(const QList<Entry> &entries, const Limits &limits)
{
    quint64 directoryStart = 0;
    quint64 directorySize = 0;
    const QList<Placed> placed = place(entries, limits, &directoryStart, &directorySize);
    QByteArray out;
    out.reserve(qsizetype(directoryStart + directorySize + 22));
    QList<quint32> crcs;
    crcs.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        const Placed &p = placed.at(i);
        const quint32 crc = Checksum::crc32(e.data);
        crcs.append(crc);
        put32(out, 0x04034b50);
        put16(out, 10);   // version needed: stored
        put16(out, 0);    // flags
        put16(out, 0);    // method: stored
        put16(out, 0);    // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, crc);
        put32(out, quint32(p.size));
        put32(out, quint32(p.size));
        put16(out, quint16(p.name.size()));
        put16(out, quint16(p.pad));
        out.append(p.name);
        if (p.pad > 0) {
            put16(out, kPaddingFieldId);
            put16(out, quint16(p.pad - 4));
            out.append(QByteArray(qsizetype(p.pad - 4), '\0'));
        }
        out.append(e.data);
    }
    for (qsizetype i = 0; i < placed.size(); ++i) {
        const Placed &p = placed.at(i);
        put32(out, 0x02014b50);
        put16(out, 20); // made by
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crcs.at(i));
        put32(out, quint32(p.size));
        put32(out, quint32(p.size));
        put16(out, quint16(p.name.size()));
        put16(out, 0); // extra
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, quint32(p.offset));
        out.append(p.name);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(placed.size()));
    put16(out, quint16(placed.size()));
    put32(out, quint32(directorySize));
    put32(out, quint32(directoryStart));
    put16(out, 0);
    return out;
}

} // namespace UsdzArchive
