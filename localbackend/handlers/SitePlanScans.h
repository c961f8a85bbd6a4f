#pragma once

#include "Database.h"

#include <QJsonObject>
#include <QString>

// The AI scan allowance of one plan source: the first scan is free, then at most
// kRescanLimit rescans. A failed extraction does not count.
struct ScanAllowance
{
    static constexpr qint64 kRescanLimit = 3;

    qint64 scan_count = 0;
    qint64 rescans_used = 0;
    qint64 rescans_remaining = 0;
    bool can_rescan = false;

    static ScanAllowance of(const Database &db, const QString &sourceId);
    QJsonObject toJson() const;
};
