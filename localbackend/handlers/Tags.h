#pragma once

#include <QJsonObject>

class Database;
struct Caller;

namespace PlantTags {
// After a client's update of one plants row (inside its transaction): when the
// official tag changed, returns the old tag to stock, checks that the new one
// is an available plant tag of the plant's farm and marks it assigned, and
// records the change in history and the Metrc queue. Throws to refuse.
void afterPlantUpdate(Database &db, const Caller &caller, const QJsonObject &before, const QJsonObject &after);
} // namespace PlantTags
