#pragma once

#include "models/Plant.h"

#include <QString>

#include <optional>

#include <qcorotask.h>

// Finds the plant of a typed or scanned code within an organization, trying in
// order: the plant's own tag, a tag ending in the code (4+ characters), the
// plant's lot tag, a lot tag ending in the code (4+ characters), and the
// internal code. Wildcards typed in the code match only themselves. Throws the
// first failed read; nothing when no step matches.
namespace TagLookup {

QCoro::Task<std::optional<Plant>> findPlant(QString code, QString orgId);

} // namespace TagLookup
