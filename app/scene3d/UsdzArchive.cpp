#include "UsdzArchive.h"

#include "Checksum.h"

#include <QtEndian>

#include <array>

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

} // namespace

QByteArray pack(const QList<Entry> &entries)
{
    struct Written
    {
        QByteArray name;
        quint32 crc;
        quint32 size;
        quint32 offset;
    };
    QByteArray out;
    QList<Written> written;
    for (const Entry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        const quint32 offset = quint32(out.size());
        const qsizetype headerEnd = out.size() + 30 + name.size();
        qsizetype pad = (64 - headerEnd % 64) % 64;
        if (pad > 0 && pad < 4)
            pad += 64; // an extra field needs room for its own id and length
        const quint32 crc = Checksum::crc32(e.data);
        put32(out, 0x04034b50);
        put16(out, 10);   // version needed: stored
        put16(out, 0);    // flags
        put16(out, 0);    // method: stored
        put16(out, 0);    // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, crc);
        put32(out, quint32(e.data.size()));
        put32(out, quint32(e.data.size()));
        put16(out, quint16(name.size()));
        put16(out, quint16(pad));
        out.append(name);
        if (pad > 0) {
            put16(out, kPaddingFieldId);
            put16(out, quint16(pad - 4));
            out.append(QByteArray(pad - 4, '\0'));
        }
        out.append(e.data);
        written.append({name, crc, quint32(e.data.size()), offset});
    }
    const quint32 directoryStart = quint32(out.size());
    for (const Written &w : written) {
        put32(out, 0x02014b50);
        put16(out, 20); // made by
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, w.crc);
        put32(out, w.size);
        put32(out, w.size);
        put16(out, quint16(w.name.size()));
        put16(out, 0); // extra
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, w.offset);
        out.append(w.name);
    }
    const quint32 directorySize = quint32(out.size()) - directoryStart;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(written.size()));
    put16(out, quint16(written.size()));
    put32(out, directorySize);
    put32(out, directoryStart);
    put16(out, 0);
    return out;
}

} // namespace UsdzArchive
