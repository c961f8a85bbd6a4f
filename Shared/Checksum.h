#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Checksum {

// The CRC-32 of zip archives and PNG chunks (polynomial 0xEDB88320).
quint32 crc32(const QByteArray &data);

} // namespace Checksum
