#pragma once

#include "overview/OverviewControls.h"
#include "overview/OverviewRules.h"
#include "overview/OverviewState.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the dashboard shows, derived from its state, the permissions and today's
// date. Texts come out already translated through `t`.
namespace OverviewDashboard {

using Translate = std::function<QString(const QString &)>;

// Expired, critical or soon, in loaded order, then stably by days left (undated first).
QList<Certificate> urgentCertificates(const QList<Certificate> &certificates, const QDate &today);
int expiredCertificatesCount(const QList<Certificate> &certificates, const QDate &today);

struct Card
{
    QString key;
    OverviewRules::Tint tint = OverviewRules::Tint::Mora;
    QString symbol;
    QString title;
    QString subtitle;
    QString target;   // presentation flag or "tab.<name>"
    QString argument; // the certificate id for "selectedCertificate"
    // The checklist chip only: today's progress.
    bool checklist = false;
    qint64 done = 0;
    qint64 total = 0;
};

// The attention cards, in their order; the ones whose condition fails are absent.
QList<Card> banners(const OverviewState &state, const QSet<QString> &permissions, const QDate &today,
                    const Translate &t);

struct Tile
{
    QString title;
    qint64 value = 0;
    QString symbol;
    OverviewRules::Tint tint = OverviewRules::Tint::Mora;
    QString target; // empty: not a button
};
QList<Tile> statTiles(const OverviewState &state, const QSet<QString> &permissions, const Translate &t);

// The farms list shows only with all farms in scope, while loading or with farms.
bool showFarmsSection(const OverviewState &state, bool loading, bool farmSelected);
bool showEmptyState(const OverviewState &state, bool loading);

// The farm the farm-bound screens use: the selected one, else the first loaded.
QString diagnosePremisesId(const QString &selectedFarmId, const OverviewState &state);
// The farm the setup card works on.
std::optional<Premises> setupFarm(const std::optional<Premises> &selectedFarm, const OverviewState &state);

// True without a tag snapshot; otherwise whether any plant or package tag is on hand.
bool hasTags(const OverviewState &state);

struct SetupStep
{
    QString id;
    QString title;
    QString detail;
    QString symbol;
    bool done = false;
    QString target;
    bool canSkip = false;
};
QList<SetupStep> setupSteps(const OverviewState &state, const OverviewControls::Context &context, bool sitePlanSkipped,
                            const Translate &t);
bool showGettingStarted(const OverviewState &state, bool loading, bool dismissed, const QList<SetupStep> &steps);

} // namespace OverviewDashboard
