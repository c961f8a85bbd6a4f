#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The backend's space type strings (`location_type` of spaces and plan areas).
namespace LocationType {
// The 20 types, in the order the pickers list them.
const QStringList &all();
} // namespace LocationType

// The four purposes of a space and the ones a new space of each type starts with.
namespace LocationPurpose {
inline const QString kGrowing = QStringLiteral("growing");
inline const QString kDrying = QStringLiteral("drying");
inline const QString kProcessing = QStringLiteral("processing");
inline const QString kStorage = QStringLiteral("storage");

// Exact, case-sensitive match on the type; an absent or unknown type starts growing.
// The database holds the same table for the spaces a published plan creates (a test
// compares the two for every type): change both together.
// Unordered: a caller that stores it as a list fixes its own order.
QSet<QString> defaults(const std::optional<QString> &locationType);
} // namespace LocationPurpose
