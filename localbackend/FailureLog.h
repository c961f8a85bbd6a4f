#pragma once

#include <QString>

#include <optional>

// Failures the gateway writes to its standard error. A database that restarts
// fails every request for a few seconds, and a line for each buried the log:
// a failure of one kind is written at most once a second, and the next line of
// that kind says how many like it were left out meanwhile.
namespace FailureLog {

// Writes `line` unless a line of `kind` was written less than a second ago.
void write(const QString &kind, const QString &line);

// What write() writes for `line` of `kind` at `msecs` (any steady clock's
// milliseconds): the line with the count left out since the last, or nothing.
std::optional<QString> admit(const QString &kind, const QString &line, qint64 msecs);

} // namespace FailureLog
