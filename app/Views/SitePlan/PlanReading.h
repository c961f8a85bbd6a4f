#pragma once

#include "models/DraftReview.h"
#include "models/SitePlan.h"
#include "shell/LoadGuard.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// One reading of a site plan drawing, from the pick to the draft it made: the
// picked file read and decoded, the image uploaded and registered as a source,
// the plan reader asked (or asked again about a source it read before), the
// draft it wrote loaded, its failures worded, and the wait cancelled. The site
// plan screen and the new-farm setup read plans through it.
class PlanReading : public QObject
{
    Q_OBJECT

public:
    enum class Phase { Idle, Uploading, Analyzing };

    struct Outcome
    {
        // The draft the reader wrote, as stored; nothing when the reading failed or was dropped.
        std::optional<SitePlanDraft> draft;
        qint64 areaCount = 0;
        // Rescans of the source left, when the reader said.
        std::optional<qint64> rescansRemaining;
        // The sentence of a failure, translated; empty otherwise.
        QString error;
        // Cancelled, overtaken by another reading, begun for another farm, or its owner gone:
        // nothing to report, and the caller (who may be gone too) touches nothing of its own.
        bool dropped = false;
    };

    explicit PlanReading(QObject *parent = nullptr);

    // The farm (and organization) the caller shows: a reading begun under another is dropped.
    void setScope(std::function<QString()> scope) { m_runs.setScope(std::move(scope)); }

    Phase phase() const { return m_phase; }
    bool running() const { return m_phase != Phase::Idle; }

    // A photo or file picked by a person (a photo is recorded as `photoName`), read into a draft.
    QCoro::Task<Outcome> readChosen(QUrl file, bool photo, QString photoName, QString orgId, QString premisesId);
    // An image already in hand, read into a draft.
    QCoro::Task<Outcome> readImage(QImage image, QString fileName, QString orgId, QString premisesId);
    // A source read before, read again into a new draft.
    QCoro::Task<Outcome> rescan(QString sourceId);
    // Stops waiting (the server may still finish): the notice that says so, or empty when
    // nothing was running. The reading under way then ends dropped.
    QString cancel();

    // One draft by id, or nothing when no such row can be read; throws as the client does.
    static QCoro::Task<std::optional<SitePlanDraft>> loadDraft(QString id);

    // The line shown when the reader wrote a draft that can't be read back.
    static QString unopenedDraft();
    // The sentence of a failed or slow reading.
    static QString errorMessage(std::exception_ptr error);

signals:
    void phaseChanged();

private:
    enum class Kind { Upload, Rescan };
    void setPhase(Phase phase);
    // The reader's answer (none when the caller stopped wanting it) turned into the outcome.
    QCoro::Task<Outcome> finish(LoadGuard::Ticket run, std::optional<DraftReview::ExtractResult> answer,
                                std::exception_ptr failure);
    static Outcome dropped();
    static Outcome failed(const QString &error);
    QCoro::Task<Outcome> upload(LoadGuard::Ticket run, QImage image, QString fileName, QString orgId,
                                QString premisesId);

    Phase m_phase = Phase::Idle;
    Kind m_kind = Kind::Upload;
    LoadGuard m_runs;
};
