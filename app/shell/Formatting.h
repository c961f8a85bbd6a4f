#pragma once

#include "NumberText.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

// Small pure helpers that make e-mail addresses, weights, due dates and status
// labels read the same on every screen.

namespace EmailValidation {
bool isValid(const QString &text);
} // namespace EmailValidation

namespace WeightFormat {
// Grams per unit ("g", "kg", "lb", "oz"; anything else counts as grams).
double gramsPerUnit(const QString &unit);
// Display texts, with the decimal sign of the language chosen now ("1,25 kg" in Spanish).
QString grams(double g);
QString display(double g, const QString &unit);
QString convertFieldText(const QString &text, const QString &from, const QString &to,
                         const QLocale &locale = QLocale());
QString trimmed(double value, int maxDecimals);
} // namespace WeightFormat

namespace DateText {
// An abbreviated date ("Mar 7, 2026"; "7 mar 2026" in Spanish).
QString abbreviatedDate(const QDateTime &date, const QLocale &locale = QLocale());
// The same for a calendar day.
QString abbreviatedDay(const QDate &day, const QLocale &locale = QLocale());
// A long date without the weekday ("March 7, 2026"; "7 de marzo de 2026").
QString longDay(const QDate &day, const QLocale &locale = QLocale());
// The locale's short time, never with seconds ("9:41 AM", "21:41").
QString shortTime(const QTime &time, const QLocale &locale = QLocale());
// The same date followed by the locale's short time ("Mar 7, 2026, 9:41 AM").
QString abbreviatedDateTime(const QDateTime &date, const QLocale &locale = QLocale());
// Whole days elapsed from `date` to `now` (49 hours are 2), never below 0.
qint64 daysSince(const QDateTime &date, const QDateTime &now);
} // namespace DateText

namespace DueFormat {
// How a due label is coloured; the view maps it onto the palette.
enum class Tone { Overdue, Soon, Later };

struct Label
{
    QString text;
    Tone tone;
};

using Translate = std::function<QString(const QString &)>;

Label label(const QDateTime &due, const QDateTime &now, const Translate &t, const QLocale &locale = QLocale());

// "tomorrow", "in 3 days", "2 hours ago" in the locale's language (English
// and Spanish; English for any other).
QString relativePhrase(const QDateTime &date, const QDateTime &now, const QLocale &locale = QLocale());
} // namespace DueFormat

namespace StatusChipText {
// A backend status ("in_progress") as the chip shows it ("In Progress").
QString label(const QString &text);
} // namespace StatusChipText
