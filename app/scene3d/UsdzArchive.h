#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A USDZ package is a zip that AR viewers read in place: every entry stored
// (no compression) and its data starting on a 64-byte boundary, the root
// layer first. Written by hand: no USD library is at hand here.
namespace UsdzArchive {

struct Entry
{
    QString name; // path inside the package, "/"-separated
    QByteArray data;
};

QByteArray pack(const QList<Entry> &entries);

} // namespace UsdzArchive
