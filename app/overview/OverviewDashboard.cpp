#include "overview/OverviewDashboard.h"

#include <algorithm>
#include <limits>

namespace OverviewDashboard {

using OverviewRules::Tint;

namespace {

bool isUrgent(Certificate::Urgency u)
{
    return u == Certificate::Urgency::Expired || u == Certificate::Urgency::Critical || u == Certificate::Urgency::Soon;
}

Card card(const QString &key, Tint tint, const QString &symbol, const QString &title, const QString &subtitle,
          const QString &target)
{
    Card c;
    c.key = key;
    c.tint = tint;
    c.symbol = symbol;
    c.title = title;
    c.subtitle = subtitle;
    c.target = target;
    return c;
}

QString counted(qint64 count, const char *singular, const char *plural, const Translate &t)
{
    return QString::number(count) + QLatin1Char(' ') +
           t(QString::fromUtf8(OverviewRules::countedPhrase(count, singular, plural)));
}

} // namespace

QList<Certificate> urgentCertificates(const QList<Certificate> &certificates, const QDate &today)
{
    QList<Certificate> out;
    for (const Certificate &c : certificates) {
        if (isUrgent(c.urgency(today)))
            out.append(c);
    }
    std::stable_sort(out.begin(), out.end(), [&today](const Certificate &a, const Certificate &b) {
        const qint64 da = a.daysRemaining(today).value_or(std::numeric_limits<qint64>::min());
        const qint64 db = b.daysRemaining(today).value_or(std::numeric_limits<qint64>::min());
        return da < db;
    });
    return out;
}

int expiredCertificatesCount(const QList<Certificate> &certificates, const QDate &today)
{
    return int(std::count_if(certificates.begin(), certificates.end(), [&today](const Certificate &c) {
        return c.urgency(today) == Certificate::Urgency::Expired;
    }));
}

QList<Card> banners(const OverviewState &state, const QSet<QString> &permissions, const QDate &today,
                    const Translate &t)
{
    QList<Card> out;
    if (state.overdueQueue >= 1) {
        out.append(card(QStringLiteral("attention"), Tint::Red, QStringLiteral("exclamationmark.triangle.fill"),
                        counted(state.overdueQueue, QT_TR_NOOP("Metrc entry is overdue"),
                                QT_TR_NOOP("Metrc entries are overdue"), t),
                        t(QStringLiteral("Open the queue to enter them now")), QStringLiteral("tab.queue")));
    }

    const QList<Certificate> urgent = urgentCertificates(state.certificates, today);
    if (!urgent.isEmpty()) {
        const int expired = expiredCertificatesCount(state.certificates, today);
        Card c;
        c.key = QStringLiteral("certificates");
        c.tint = expired >= 1 ? Tint::Red : Tint::Amber;
        c.symbol =
            expired >= 1 ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.seal.fill");
        c.title = expired >= 1 ? counted(expired, QT_TR_NOOP("certificate has expired"),
                                         QT_TR_NOOP("certificates have expired"), t)
                               : counted(urgent.size() - expired, QT_TR_NOOP("certificate is expiring soon"),
                                         QT_TR_NOOP("certificates are expiring soon"), t);
        if (urgent.size() == 1) {
            c.subtitle = urgent.first().title + QStringLiteral(" \u00b7 ") + t(urgent.first().countdownLabel(today));
            c.target = QStringLiteral("selectedCertificate");
            c.argument = urgent.first().id;
        } else {
            c.subtitle = t(QStringLiteral("Review certificates & licenses"));
            c.target = QStringLiteral("showCertificates");
        }
        out.append(c);
    }

    if (state.complianceSummary && state.complianceSummary->checklist_total >= 1) {
        const ComplianceSummary &s = *state.complianceSummary;
        Card c;
        c.key = QStringLiteral("checklist");
        c.tint = s.allDone() ? Tint::Mora : Tint::Amber;
        c.symbol = s.allDone() ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("checklist");
        c.title = t(QStringLiteral("Today's Metrc prep"));
        c.subtitle = QString::number(s.checklist_done) + QLatin1Char('/') + QString::number(s.checklist_total);
        c.target = QStringLiteral("showChecklist");
        c.checklist = true;
        c.done = s.checklist_done;
        c.total = s.checklist_total;
        out.append(c);
    }

    if (state.harvestsNeedingWeight >= 1) {
        out.append(card(QStringLiteral("harvestWeight"), Tint::Amber, QStringLiteral("scalemass.fill"),
                        counted(state.harvestsNeedingWeight, QT_TR_NOOP("harvest needs a wet weight"),
                                QT_TR_NOOP("harvests need a wet weight"), t),
                        t(QStringLiteral("Record it as soon as possible after cutting")),
                        QStringLiteral("tab.harvests")));
    }

    if (state.discrepancies && !state.discrepancies->open.isEmpty() &&
        permissions.contains(QStringLiteral("counts.read"))) {
        QStringList severities;
        for (const DiscrepancySummary &d : state.discrepancies->open)
            severities.append(d.severity);
        out.append(card(QStringLiteral("discrepancies"), OverviewRules::worstDiscrepancyTint(severities),
                        QStringLiteral("exclamationmark.triangle.fill"),
                        counted(state.discrepancies->open.size(), QT_TR_NOOP("open discrepancy"),
                                QT_TR_NOOP("open discrepancies"), t),
                        t(QStringLiteral("A physical count didn't match \u2014 review and resolve")),
                        QStringLiteral("showPhysicalCounts")));
    }

    if (state.tagInventory && permissions.contains(QStringLiteral("tags.read")) &&
        OverviewRules::tagStockLow(state.tagInventory->available, state.tagInventory->lowStockThreshold)) {
        out.append(card(QStringLiteral("tagLowStock"), Tint::Amber, QStringLiteral("tag.fill"),
                        counted(state.tagInventory->available, QT_TR_NOOP("plant tag left \u2014 open Tags"),
                                QT_TR_NOOP("plant tags left \u2014 open Tags"), t),
                        t(QStringLiteral("Below your low-stock threshold of")) + QLatin1Char(' ') +
                            QString::number(state.tagInventory->lowStockThreshold),
                        QStringLiteral("showTagsPage")));
    }

    if (state.myOpenTasksCount >= 1) {
        out.append(card(QStringLiteral("myTasks"), Tint::Mora, QStringLiteral("list.bullet.clipboard.fill"),
                        counted(state.myOpenTasksCount, QT_TR_NOOP("task is assigned to you"),
                                QT_TR_NOOP("tasks are assigned to you"), t),
                        t(QStringLiteral("Tap to see what's open")), QStringLiteral("showTasks")));
    }
    return out;
}

QList<Tile> statTiles(const OverviewState &state, const QSet<QString> &permissions, const Translate &t)
{
    QList<Tile> out{
        {t(QStringLiteral("Living plants")), state.livingPlants, QStringLiteral("camera.macro"), Tint::Mora,
         QStringLiteral("tab.plants")},
        {t(QStringLiteral("Active farms")), state.farms.size(), QStringLiteral("leaf.fill"), Tint::Mora, QString()},
        {t(QStringLiteral("Active harvests")), state.activeHarvests, QStringLiteral("scalemass.fill"), Tint::Amber,
         QStringLiteral("tab.harvests")},
        {t(QStringLiteral("Open Metrc entries")), state.openQueue, QStringLiteral("checklist"),
         state.openQueue > 0 ? Tint::Amber : Tint::Mora, QStringLiteral("tab.queue")},
    };
    if (state.tagInventory && permissions.contains(QStringLiteral("tags.read"))) {
        const TagInventorySnapshot &s = *state.tagInventory;
        out.append({t(QStringLiteral("Plant tags")), s.plantAvailable.value_or(s.available), QStringLiteral("tag.fill"),
                    s.lowStockThreshold < s.available ? Tint::Mora : Tint::Amber, QStringLiteral("showTagsPage")});
        if (s.hasPackageTags()) {
            out.append({t(QStringLiteral("Package tags")), s.packageAvailable.value_or(0),
                        QStringLiteral("shippingbox.fill"), Tint::Mora, QStringLiteral("showTagsPage")});
        }
    }
    return out;
}

bool showFarmsSection(const OverviewState &state, bool loading, bool farmSelected)
{
    if (farmSelected)
        return false;
    return !state.farms.isEmpty() || loading;
}

bool showEmptyState(const OverviewState &state, bool loading)
{
    return !loading && state.farms.isEmpty();
}

QString diagnosePremisesId(const QString &selectedFarmId, const OverviewState &state)
{
    if (!selectedFarmId.isEmpty())
        return selectedFarmId;
    return state.farms.isEmpty() ? QString() : state.farms.first().id;
}

std::optional<Premises> setupFarm(const std::optional<Premises> &selectedFarm, const OverviewState &state)
{
    if (selectedFarm)
        return selectedFarm;
    if (state.farms.isEmpty())
        return std::nullopt;
    return state.farms.first();
}

bool hasTags(const OverviewState &state)
{
    if (!state.tagInventory)
        return true;
    const TagInventorySnapshot &s = *state.tagInventory;
    return s.available + s.assigned + s.packageAvailable.value_or(0) + s.packageAssigned.value_or(0) > 0;
}

QList<SetupStep> setupSteps(const OverviewState &state, const OverviewControls::Context &context, bool sitePlanSkipped,
                            const Translate &t)
{
    using Done = OverviewControls::SetupStepSpec::Done;
    QList<SetupStep> out;
    for (const OverviewControls::SetupStepSpec &definition : OverviewControls::setupSteps()) {
        if (!OverviewControls::allows(definition.gate, context))
            continue;
        bool done = false;
        bool titleDone = false;
        switch (definition.done) {
        case Done::SpacesLoaded:
            done = titleDone = !state.locations.isEmpty();
            break;
        case Done::PlantsLiving:
            // Done once plants were ever added: a harvest that leaves none living undoes nothing.
            done = titleDone = state.livingPlants > 0 || state.plantsAdded;
            break;
        case Done::TagsOnHand:
            done = titleDone = hasTags(state);
            break;
        case Done::SitePlan:
            // A skipped plan counts as done but keeps its title.
            titleDone = state.hasSitePlan;
            done = state.hasSitePlan || sitePlanSkipped;
            break;
        case Done::Never:
            break;
        }
        SetupStep step;
        step.id = QString::fromLatin1(definition.id);
        step.title = t(QString::fromUtf8(titleDone ? definition.doneTitle : definition.openTitle));
        step.detail = t(QString::fromUtf8(definition.detail));
        step.symbol = QString::fromLatin1(definition.symbol);
        step.done = done;
        step.target = QString::fromLatin1(definition.target);
        step.canSkip = definition.skippable && !state.hasSitePlan;
        out.append(step);
    }
    return out;
}

bool showGettingStarted(const OverviewState &state, bool loading, bool dismissed, const QList<SetupStep> &steps)
{
    if (loading || dismissed || state.farms.isEmpty())
        return false;
    return std::any_of(steps.begin(), steps.end(), [](const SetupStep &s) { return !s.done; });
}

} // namespace OverviewDashboard
