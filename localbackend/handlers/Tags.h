#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class Database;
struct Caller;

namespace PlantTags {
// After a client's update of one plants row (inside its transaction): when the
// official tag changed, returns the old tag to stock, checks that the new one
// is an available plant tag of the plant's farm and marks it assigned, and
// records the change in history and the Metrc queue. Throws to refuse.
void afterPlantUpdate(Database &db, const Caller &caller, const QJsonObject &before, const QJsonObject &after);

// Refuses a run of (normalised) tags unless every one is an available plant tag
// of the farm's inventory that no plant or lot of the organization holds; the
// refusal names the first tag of the run that cannot be used. A few queries
// for the whole run, however long.
void requireUsableRun(const Database &db, const QString &org, const QString &premises, const QStringList &tags);

// Who holds a run of tags: plants (a tag each) or plant lots (a lot tag each).
enum class Holder { Plants, Lots };

// Marks the inventory rows of `tags` assigned to the plants or lots that now
// carry them, in one statement.
void markRunAssigned(Database &db, const QString &org, const QStringList &tags, Holder holder, const QString &actor);
} // namespace PlantTags
