#pragma once

#include "shell/LoadGuard.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// Plants of the immature stages share lot tags; a plant leaving them needs a tag
// of its own. A sheet that takes a lot out of those stages (a stage change, a
// move with a new stage) asks for the first tag of a run, one tag per plant in
// tag order, and sends it; the backend refuses the change without one.
namespace OwnPlantTags {

// Plants of `stage` share lot tags.
bool sharesLotTags(const QString &stage);
// Plants of `stage` need a tag each.
bool needsOwnTag(const QString &stage);
// A change of a lot from `fromStage` to `toStage` asks for a tag per plant.
bool asked(const QString &fromStage, const QString &toStage);
// The run of `count` tags counted up from `firstTag` (as typed); none while it
// is empty or does not end in a number.
std::optional<QStringList> run(const QString &firstTag, qint64 count);
// The line under the field: what to type, what the run gives, or why it cannot
// count up. `count` plants take a tag, of the `chosen` the change takes (the
// others have a tag of their own). `stageLabel` is the new stage as shown.
QString footer(const QString &firstTag, const QString &stageLabel, qint64 count, qint64 chosen);
// The footer says the typed tag cannot count up.
bool footerIsError(const QString &firstTag, qint64 count);

// How many plants of the part of a lot a sheet's change takes will get a tag of
// their own, as the backend counts them for the same parameters: plants that
// have one keep it, so a lot can take a shorter run than it has plants. Asked
// again whenever the part changes; only the answer for the part asked last
// stands, and until it has come the sheet takes no run.
class Count : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks for the parameters of get_own_tags_needed, unless they are those
    // asked last. Empty parameters ask nothing.
    void ask(const QJsonObject &params);
    // The count has come and no plant of the part needs a tag.
    bool noneNeeded() const { return m_needing == 0; }
    // For a move, once the count has come: how many of the plants leave part of their lot behind on
    // its tag and so become a lot of their own, with a lot tag of their own.
    std::optional<qint64> lotPart() const { return m_lotPart; }
    // The run from `firstTag` covers the plants counted.
    bool ready(const QString &firstTag) const { return m_needing && OwnPlantTags::run(firstTag, *m_needing); }
    // The line under the first tag: the run, what to type, why it cannot count
    // up; until the count has come, that it is on its way or why it did not
    // come, and nothing while nothing is asked.
    QString footer(const QString &firstTag, const QString &stageLabel) const;
    bool footerIsError(const QString &firstTag) const;

signals:
    void changed();

private:
    QCoro::Task<> run(QJsonObject params, LoadGuard::Ticket ticket);

    LoadGuard m_asks;
    QJsonObject m_params;
    std::optional<qint64> m_plants;
    std::optional<qint64> m_needing;
    std::optional<qint64> m_lotPart;
    QString m_failure;
};

} // namespace OwnPlantTags
