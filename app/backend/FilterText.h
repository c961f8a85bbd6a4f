#pragma once

#include <QString>
#include <QStringList>

// Typed text inside PostgREST filter values. Every screen that puts user text
// into a filter goes through these, so the text is matched as text and never
// read as a pattern or as filter syntax.
namespace FilterText {

// The text as a like/ilike pattern that matches exactly it: "\", "%" and "_"
// are escaped with "\". PostgREST reads every "*" of a pattern as "%" and has no
// escape for it, so a typed "*" becomes "_" (any one character): the text still
// matches itself, and a "*" never widens the match to any run of characters.
QString likeLiteral(const QString &text);

// The value of a case-insensitive "contains" filter: "ilike.*" + likeLiteral(text) + "*".
QString ilikeContains(const QString &text);

// A value inside "or=(...)", "and=(...)" or "in.(...)": wrapped in double quotes,
// with "\" and '"' escaped by "\", so commas, dots, parentheses and quotes stay
// text. For a pattern inside a logic tree, quote the pattern:
// "name.ilike." + quoted("*" + likeLiteral(text) + "*").
QString quoted(const QString &value);

// The value of an "in" filter: "in.(" + every value quoted() + ")", joined by ",".
// The one way the app lists values in a filter (ids, tag numbers, statuses), so no
// value can end the list early or add to it. The client percent-encodes the
// quoted values whole when it sends the query (see SupabaseClient).
QString inList(const QStringList &values);
// Ids per "in.(...)" filter when a list may be long: 150 quoted, percent-encoded
// ids make an address of about 6.5 KB, inside the 8 KB servers commonly take.
inline constexpr int kIdsPerRequest = 150;
// The values of an "in.(...)" filter as inList writes it (plain values too);
// empty for any other filter.
QStringList listValues(const QString &filter);

} // namespace FilterText
