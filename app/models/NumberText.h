#pragma once

#include <QString>

// The value with a fixed number of decimals as C's "%.Nf" writes it (exact
// binary value, ties to even: 12.25 -> "12.2"), whatever the process locale.
QString fixedPoint(double value, int decimals);
