#pragma once

#include "models/SitePlan.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The new-farm setup's rules: which read areas become spaces and in which order,
// the rows it writes, and the texts put together from the farm's data. Texts
// come back translated, with names put in as they are.
namespace OnboardingRules {

// The wizard's steps, in the order the progress bar shows them.
enum class Step { Summary = 0, Scan = 1, Space = 2, Extras = 3, Done = 4 };
constexpr int kStepCount = 5;

// A name as sent: blanks, tabs and the other space separators removed at both
// ends; line breaks stay.
QString trimmed(const QString &text);

// The areas that become spaces: not left out and named, in list order.
QList<PlanArea> confirmedAreas(const QList<PlanArea> &areas, const QSet<QString> &excludedKeys);

struct Planned
{
    qsizetype index = 0; // into the confirmed areas
    QString parentKey;   // the confirmed area it is created inside, or empty
};
// Parents before the areas inside them at any depth, otherwise in list order. A
// parent that is not confirmed, and a loop of parents, leave the area at the top.
QList<Planned> creationOrder(const QList<PlanArea> &confirmed);

// The `locations` row of a new space. `parentId` empty: a top-level space;
// `squareFootage` its floor area when known (a plan read at a drawn scale).
QJsonObject locationRow(const QString &orgId, const QString &premisesId, const QString &name, const QString &type,
                        QStringList purposes, const QString &parentId = {},
                        std::optional<double> squareFootage = std::nullopt);
// The floor area a plan's sizes give an area: its length times its width in
// feet, when both are known and above zero.
std::optional<double> squareFootage(const PlanArea &area);
// A type's starting purposes in ascending order, as sent.
QStringList defaultPurposes(const QString &type);

// "Create 1 space" / "Create 3 spaces".
QString createLabel(qsizetype includedCount);
// The done step's sentence: the space's name for one space, the count for more.
QString readyMessage(const QString &farmName, const QString &spaceName, qint64 createdCount);
QString leaveMessage(const QString &farmName);

} // namespace OnboardingRules
