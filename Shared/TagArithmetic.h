#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Arithmetic on official tag numbers: a tag is a prefix followed by a run of
// ASCII digits ("AB00123"); the next tag counts the run up by one, growing it
// when every digit is 9 (AB99 -> AB100). Pure functions, safe from any thread;
// used alike by the app's forms and the local backend's tag procedures so a
// preview always equals what is assigned. "Nothing" (nullopt) is the only
// failure signal.
namespace TagArithmetic {

// The longest run that a sequence, and the cap that a count, will take on.
// Larger requests give nothing (sequence) or are walked only this far (count),
// so no input can exhaust memory or time.
inline constexpr qint64 kMaxSequence = 1'000'000;
inline constexpr qint64 kMaxWalk = 1'000'000;

// True for "0" to "9" only (no other script's digits, no numeric symbols).
bool isTagDigit(QChar c);
// True when the text's last character is a tag digit.
bool endsInDigit(const QString &text);

// Trimmed of whitespace (category Zs and tab) at both ends.
QString trimmedWhitespace(const QString &text);
// Trimmed of whitespace and line breaks (Zs, Zl, Zp, tab, U+000A-000D, U+0085).
QString trimmedWhitespaceAndLineBreaks(const QString &text);
// The form in which tags are sent and stored: trimmed of whitespace and line
// breaks and upper-cased with the locale-independent full case mapping.
QString normalizedTag(const QString &text);

// The order of tags as the counting walks them: by the text before the final
// digit run, then by that run's length, then as text (AB98 < AB99 < AB100 <
// AB101; AB098 after AB99, as a three-digit run).
bool tagBefore(const QString &a, const QString &b);
// The text before the final digit run, and the run.
std::pair<QString, QString> splitDigitRun(const QString &tag);

// The tag after `tag`, taken unchanged (no trimming, case kept); nothing when
// the text does not end in a digit.
std::optional<QString> nextTag(const QString &tag);

// `count` tags from `first` (trimmed of whitespace only, case kept); nothing
// for a first tag without a final digit, a count below 1 or above kMaxSequence.
std::optional<QStringList> tagSequence(const QString &first, qint64 count);

// How many tags `first` to `last` span inclusive (both trimmed and upper-cased),
// by walking from `first`: 1 for equal tags, at most cap + 1, nothing for a
// last tag the walk does not meet (before the first, another prefix, other
// leading zeros) or meets only beyond cap + 1.
std::optional<qint64> tagCountBetween(const QString &first, const QString &last, qint64 cap);

// Completes a last tag typed as only its final digits ("45" after ABC00123 is
// ABC00145); a full tag or a longer run is returned trimmed and upper-cased;
// nothing for a blank last tag. The result is not compared with `start`.
std::optional<QString> expandEndTag(const QString &start, const QString &end);

// The lifecycle stages whose plants carry lot tags (one per 100 plants)
// instead of a tag each: seed, clone, immature.
const QSet<QString> &batchTagStages();

// Lot tags needed for `plants` plants in a lot stage: one per 100 or part of 100.
qint64 lotTagsNeeded(qint64 plants);

} // namespace TagArithmetic
