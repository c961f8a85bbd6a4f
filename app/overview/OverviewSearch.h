#pragma once

#include "overview/OverviewReads.h"

#include <QString>

// The dashboard's global search: what is sent for a typed text, and how hits are labelled.
namespace OverviewSearch {

enum class Kind { Plants, Harvests, Spaces };

// Whether the field holds more than white space (the results replace the dashboard).
bool isSearching(const QString &text);
// The text sent: trimmed, with every ",", "(" and ")" removed.
QString queryText(const QString &text);

// The read permission each kind needs, and its table.
QString permission(Kind kind);
QString table(Kind kind);
// Query items in order: select, organization, pattern, order, limit 8, then the farm scope.
// The pattern matches `q` as text (wildcard characters in it are escaped).
OverviewReads::Query query(Kind kind, const OverviewReads::Scope &scope, const QString &q);

// "flowering" -> "Flowering"; each word's first letter upper-cased, the rest lower-cased.
QString capitalizedWords(const QString &text);
// "in_progress" -> "In progress"; a one-word status gets word capitalisation.
QString statusLabel(const QString &status);
// Joins the non-empty parts with " · ".
QString joinParts(const QStringList &parts);

} // namespace OverviewSearch
