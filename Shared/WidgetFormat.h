#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Number, age and staleness texts of the widget board. The locale forms follow
// the given locale; the fixed forms are the same everywhere.
namespace WidgetFormat {
// A snapshot older than this shows its age.
inline constexpr qint64 kStaleSeconds = 43200;

// Whole gallons, rounded half away from zero, with the locale's digit grouping; no unit.
QString gallons(double value, const QLocale &locale = QLocale());
// A fraction as whole percent in plain digits ("57%"), rounded half away from zero.
QString percent(double fraction);
// A fraction as whole percent in the locale's percent form.
QString localePercent(double fraction, const QLocale &locale = QLocale());
// An integer with the locale's digit grouping.
QString integer(qint64 value, const QLocale &locale = QLocale());
// An integer in the language's short form: 1.3K, 12K, 1.5M in English, 1,3 mil and
// 1,5 M in Spanish; below a thousand as it is.
QString compact(qint64 value, const QLocale &locale = QLocale());
// Fixed-point digits with a point, no grouping, rounded to nearest with exact ties to even.
QString fixed(double value, int decimals);
// Pounds as the board writes them: one decimal below 100 (and for a value that is
// not a number), none from 100 on, with the locale's decimal sign ("72,4" in Spanish).
QString pounds(double value, const QLocale &locale = QLocale());

// More than twelve hours between the data and now (exactly twelve is not stale).
bool isStale(const QDateTime &updatedAt, const QDateTime &now);
// "13h old", or from 48 hours on "2d old".
QString ageLabel(const QDateTime &updatedAt, const QDateTime &now);
// Time since an event in a short form: "now", "8 min", "1 hr, 35 min", "3 days".
QString relative(const QDateTime &at, const QDateTime &now);
} // namespace WidgetFormat
