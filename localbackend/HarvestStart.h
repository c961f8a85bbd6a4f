#pragma once

#include "Database.h"
#include "Registry.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Starting a harvest from living plants, shared by every procedure that starts
// one (chosen plants, a whole lot, listed tags of a lot): one harvest_batches
// row, the plants marked harvested into it, an optional drying placement and
// wet weight (selected as the weight reported to Metrc), the plant history, the
// audit rows and the harvest's Metrc entry, all in the caller's transaction.
namespace HarvestStart {

struct Request
{
    QString org;
    QString premises;
    QString name;           // trimmed; must not be blank
    QStringList plantIds;   // distinct, at least one
    QString dryingLocation; // empty: not chosen yet
    std::optional<double> wetWeightG;
    bool wetWeightIsEstimate = false;
    QString source;
    // A plant lot harvested as a lot: its plants may also be in a stage whose
    // plants share lot tags (seed, clone, immature).
    bool lotTagStages = false;
};

// Reads the optional `p_harvest_location`, `p_wet_weight_g` (a finite number above
// zero) and `p_wet_weight_is_estimate` (true or false, only with a weight) into `r`.
void readOptions(const QJsonObject &params, Request &r);

// Checks the caller (member of the organization, `harvests.create` on the farm),
// the farm, the plants (all of the organization and farm, living, and in a stage
// that may be harvested, or with `lotTagStages` a lot-tag stage) and the drying
// space, then writes everything. Gives the new harvest's id; throws a refusal
// and writes nothing when a check fails.
QString create(Database &db, const Caller &caller, const Request &r);

} // namespace HarvestStart
