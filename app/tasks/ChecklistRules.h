#pragma once

#include "models/ComplianceSummary.h"

#include <QString>

#include <functional>

// How the Metrc prep checklist names its items' cadences and severities, and
// how its tiles and progress bar are tinted.
namespace ChecklistRules {

using Translate = std::function<QString(const QString &)>;

// "daily" -> "Daily", "every_other_week" -> "Every Other Week"; a value that
// already holds a blank keeps its casing after the first letter. Translated.
QString metaLabel(const QString &value, const Translate &t);
QString cadenceSymbol(const QString &cadence);
// Only "critical" and "high" carry a chip.
bool severityMarked(const QString &severity);

// A summary tile's tint ("red", "amber", "mora") and whether it opens the queue.
QString tileTint(const QString &tile, qint64 count);
bool tileOpensQueue(qint64 count, bool queueAvailable);

// The progress row: mora once every item of a non-empty list is done, else amber.
QString progressTint(qint64 done, qint64 total);
double progressFraction(qint64 done, qint64 total);

} // namespace ChecklistRules
