#pragma once

#include <QString>

#include <optional>

// The value with a fixed number of decimals as C's "%.Nf" writes it (exact
// binary value, ties to even: 12.25 -> "12.2"), whatever the process locale.
QString fixedPoint(double value, int decimals);

// A whole decimal number as typed or replied: an optional "+" or "-" and ASCII
// digits, nothing before or after, within 64 bits; none otherwise.
std::optional<qint64> decimalInteger(const QString &text);
