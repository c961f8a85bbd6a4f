#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The one way to read a decimal number typed into a text field, whatever
// separator the person typed.
//
// A comma is read as a decimal separator ("2,5" is 2.5 everywhere), except in
// a locale whose decimal separator is "." when the commas form thousands
// groups: there "1,500" is 1500 and "1,234.5" is 1234.5, never 1.5 or 1.234.
// Infinity and not-a-number (also by overflow, "1e999") are refused.
namespace DecimalInput {
std::optional<double> parse(const QString &text, const QLocale &locale);

// Trims spaces, tabs and the other horizontal space separators from both ends;
// line breaks stay.
QString trimHorizontal(const QString &text);
} // namespace DecimalInput
