#pragma once

#include <QLocale>
#include <QString>

// Numbers as people read them in a language: the app's screens and the widget
// board write every count and amount through these.
namespace NumberFormat {
// A whole number with the digit grouping of the language chosen now: "12,345"
// in English, "12.345" in Spanish, where four digits stay ungrouped ("1234").
QString whole(qint64 n, const QLocale &locale = QLocale());
// A number with `decimals` decimals in the signs of that language, grouped as
// whole numbers are ("1,234.50"; "1234,50", "12.345,50").
QString fixed(double value, int decimals, const QLocale &locale = QLocale());
} // namespace NumberFormat
