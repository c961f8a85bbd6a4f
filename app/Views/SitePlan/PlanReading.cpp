#include "PlanReading.h"

#include "PlanIntake.h"
#include "PlanUpload.h"
#include "backend/OffThread.h"
#include "backend/SupabaseClient.h"
#include "backend/TransportError.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/DraftReview.h"

#include <QNetworkReply>
#include <QPointer>

#include <chrono>

PlanReading::PlanReading(QObject *parent) : QObject(parent) {}

PlanReading::Outcome PlanReading::dropped()
{
    Outcome out;
    out.dropped = true;
    return out;
}

PlanReading::Outcome PlanReading::failed(const QString &error)
{
    Outcome out;
    out.error = error;
    return out;
}

void PlanReading::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

QString PlanReading::errorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        // A reply cut off by its transfer limit ends as cancelled.
        if (e.code() == QNetworkReply::TimeoutError || e.code() == QNetworkReply::OperationCanceledError)
            return translated(
                QStringLiteral("This is taking longer than usual — dense plans with a lot of buildings can "
                               "take a few minutes. It's still working; check back on this screen "
                               "shortly instead of uploading again."));
    } catch (...) {
    }
    return UserFacingError::message(error);
}

QString PlanReading::cancel()
{
    if (m_phase == Phase::Idle)
        return {};
    m_runs.drop();
    setPhase(Phase::Idle);
    if (m_kind == Kind::Rescan)
        return translated(QStringLiteral("Canceled waiting. If the rescan was already analyzing, it may still finish "
                                         "in the background — check back on this screen shortly."));
    return translated(QStringLiteral("Canceled waiting. If the upload was already being read, it may still finish in "
                                     "the background — check back on this screen shortly."));
}

QCoro::Task<PlanReading::Outcome> PlanReading::readChosen(QUrl file, bool photo, QString photoName, QString orgId,
                                                          QString premisesId)
{
    const LoadGuard::Ticket run = m_runs.begin();
    m_kind = Kind::Upload;
    setPhase(Phase::Uploading);
    // Read and decoded on the pool: a large photo or PDF page.
    auto read = [file, photo, photoName] { return PlanIntake::readChosen(file, photo, photoName); };
    const auto picked = co_await offThread(std::move(read));
    if (!run)
        co_return dropped();
    if (const QString *error = std::get_if<QString>(&picked)) {
        setPhase(Phase::Idle);
        co_return failed(translated(*error));
    }
    const auto &p = std::get<PlanIntake::Picked>(picked);
    co_return co_await upload(run, p.image, p.fileName, orgId, premisesId);
}

QCoro::Task<PlanReading::Outcome> PlanReading::readImage(QImage image, QString fileName, QString orgId,
                                                         QString premisesId)
{
    const LoadGuard::Ticket run = m_runs.begin();
    m_kind = Kind::Upload;
    co_return co_await upload(run, image, fileName, orgId, premisesId);
}

QCoro::Task<PlanReading::Outcome> PlanReading::upload(LoadGuard::Ticket run, QImage image, QString fileName,
                                                      QString orgId, QString premisesId)
{
    setPhase(Phase::Uploading);
    std::optional<DraftReview::ExtractResult> answer;
    std::exception_ptr failure;
    try {
        QPointer self(this);
        std::function<bool()> wanted = [run] { return run.current(); };
        std::function<void()> registered = [self] {
            if (self)
                self->setPhase(Phase::Analyzing);
        };
        answer = co_await PlanUpload::uploadAndRead(image, fileName, orgId, premisesId, wanted, registered);
    } catch (...) {
        failure = std::current_exception();
    }
    // The owner may be gone while the reader worked: then nothing of this object is touched.
    if (!run)
        co_return dropped();
    co_return co_await finish(run, answer, failure);
}

QCoro::Task<PlanReading::Outcome> PlanReading::rescan(QString sourceId)
{
    const LoadGuard::Ticket run = m_runs.begin();
    m_kind = Kind::Rescan;
    setPhase(Phase::Analyzing);
    std::optional<DraftReview::ExtractResult> answer;
    std::exception_ptr failure;
    try {
        answer = co_await PlanUpload::readAgain(sourceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run)
        co_return dropped();
    co_return co_await finish(run, answer, failure);
}

QCoro::Task<PlanReading::Outcome>
PlanReading::finish(LoadGuard::Ticket run, std::optional<DraftReview::ExtractResult> answer, std::exception_ptr failure)
{
    if (!run || (!answer && !failure))
        co_return dropped();
    Outcome out;
    if (failure) {
        out.error = errorMessage(failure);
    } else {
        out.areaCount = answer->area_count;
        out.rescansRemaining = answer->rescans_remaining;
        try {
            out.draft = co_await loadDraft(answer->draft_id);
            if (!out.draft)
                out.error = unopenedDraft();
        } catch (...) {
            out.error = errorMessage(std::current_exception());
        }
        if (!run)
            co_return dropped();
    }
    setPhase(Phase::Idle);
    co_return out;
}

QCoro::Task<std::optional<SitePlanDraft>> PlanReading::loadDraft(QString id)
{
    const SupabaseClient::Query query{{QStringLiteral("select"), SitePlanDraft::kColumns},
                                      {QStringLiteral("id"), QStringLiteral("eq.") + id}};
    const QList<SitePlanDraft> rows =
        co_await SupabaseClient::shared().select<SitePlanDraft>(QStringLiteral("site_plan_drafts"), query);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QString PlanReading::unopenedDraft()
{
    // Not "nothing found": the reader did its work, only its draft could not be read back.
    return translated(QStringLiteral("The plan was read, but its draft couldn't be opened. Reload to see it."));
}
