#include "CountSessionDetailViewModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <cstdlib>

using namespace Counts;

CountSessionDetailViewModel::CountSessionDetailViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] { changedContent(); });
    reloadWhenShown([this] { load(); });
    if (AppModel *model = AppModel::instance())
        connect(model, &AppModel::permissionsChanged, this, [this] { changedContent(); });
}

void CountSessionDetailViewModel::setSessionId(const QString &id)
{
    if (id == m_sessionId)
        return;
    m_sessionId = id;
    emit sessionIdChanged();
}

bool CountSessionDetailViewModel::can(const QString &key) const
{
    // The count's farm decides; before the session is read, the farm the app is narrowed to.
    return ScreenModel::can(key, m_session ? m_session->premises_id : selectedFarmId());
}

void CountSessionDetailViewModel::load()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn || m_sessionId.isEmpty())
        return;
    start(loadAsync(), true);
}

QCoro::Task<> CountSessionDetailViewModel::loadAsync()
{
    const LoadGuard::Ticket ticket = loads().begin();
    const AppModel *model = AppModel::instance();
    const QString orgId = model ? model->orgId() : QString();
    auto &client = SupabaseClient::shared();
    auto fail = [this](std::exception_ptr failure) {
        setErrorText(UserFacingError::message(failure));
        m_loading = false;
        changedContent();
    };

    QList<CountSession> found;
    try {
        found = co_await client.select<CountSession>(kSessions, sessionQuery(orgId, m_sessionId));
    } catch (...) {
        if (ticket)
            fail(std::current_exception());
        co_return;
    }
    if (!ticket)
        co_return;
    if (found.isEmpty()) {
        setErrorText(translated(QStringLiteral("Count session not found.")));
        m_loading = false;
        changedContent();
        co_return;
    }
    m_session = found.first();
    m_status = m_session->status;
    changedContent();

    // Both reads at once, the entries awaited first; the first failure ends the load.
    auto entries = client.select<CountEntry>(kEntries, entriesQuery(m_sessionId));
    auto names = client.select<SpaceName>(kLocations, spaceNamesQuery(m_session->premises_id));
    QList<CountEntry> entryRows;
    QList<SpaceName> nameRows;
    try {
        entryRows = co_await std::move(entries);
        nameRows = co_await std::move(names);
    } catch (...) {
        if (ticket)
            fail(std::current_exception());
        co_return;
    }
    if (!ticket)
        co_return;
    m_entries = entryRows;
    m_names.clear();
    for (const SpaceName &row : nameRows)
        m_names.insert(row.id, row.name);
    m_entriesLoaded = true;
    if (m_status != kInProgress && can(QStringLiteral("reconciliation.read")))
        co_await loadDiscrepanciesAsync();
    if (!ticket)
        co_return;
    setErrorText({});
    m_loading = false;
    changedContent();
}

void CountSessionDetailViewModel::saveCount(const QString &entryId, qint64 count)
{
    QPointer<CountSessionDetailViewModel> self(this);
    auto run = [](QPointer<CountSessionDetailViewModel> self, QString entryId, qint64 count) -> QCoro::Task<> {
        const bool saved = co_await self->saveCountAsync(entryId, count);
        if (self)
            emit self->saveFinished(entryId, saved);
    };
    start(run(self, entryId, count));
}

QCoro::Task<bool> CountSessionDetailViewModel::saveCountAsync(QString entryId, qint64 count)
{
    QPointer<CountSessionDetailViewModel> self(this);
    QString locationId;
    for (const CountEntry &e : m_entries)
        if (e.id == entryId)
            locationId = e.location_id;
    // Nothing is sent for a row that is read-only now (completing or completed).
    if (locationId.isEmpty() || count < 0 || !editable())
        co_return false;
    try {
        co_await SupabaseClient::shared().rpc(kRecordProcedure, recordParams(m_sessionId, locationId, count));
    } catch (...) {
        if (self) {
            setErrorText(UserFacingError::message(std::current_exception()));
            changedContent();
        }
        co_return false;
    }
    if (!self)
        co_return false;
    for (CountEntry &e : m_entries)
        if (e.id == entryId) {
            e.counted_count = count;
            e.counted_at = QDateTime::currentDateTimeUtc();
            break;
        }
    changedContent();
    co_return true;
}

void CountSessionDetailViewModel::complete()
{
    if (m_completing || !allCounted() || !canComplete() || m_status != kInProgress)
        return;
    start(completeAsync());
}

QCoro::Task<> CountSessionDetailViewModel::completeAsync()
{
    QPointer<CountSessionDetailViewModel> self(this);
    m_completing = true;
    setErrorText({});
    changedContent();
    QByteArray reply;
    try {
        reply = co_await SupabaseClient::shared().rpc(kCompleteProcedure, completeParams(m_sessionId));
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_completing = false;
        changedContent();
        co_return;
    }
    if (!self)
        co_return;
    m_status = kCompleted;
    // The section shows its loading state until the discrepancies are read.
    m_discrepancyLoad = DiscrepancyLoad::Loading;
    m_discrepancies.clear();
    changedContent();
    showFlash(completionMessage(completedDiscrepancyCount(reply)), std::chrono::seconds(4));
    if (can(QStringLiteral("reconciliation.read")))
        co_await loadDiscrepanciesAsync();
    if (!self)
        co_return;
    if (AppModel *model = AppModel::instance())
        co_await model->refreshWidgetSnapshotsAsync();
    if (!self)
        co_return;
    m_completing = false;
    changedContent();
}

void CountSessionDetailViewModel::loadDiscrepancies()
{
    start(loadDiscrepanciesAsync());
}

QCoro::Task<> CountSessionDetailViewModel::loadDiscrepanciesAsync()
{
    if (!can(QStringLiteral("reconciliation.read")))
        co_return;
    const LoadGuard::Ticket ticket = m_discrepancyLoads.begin();
    m_discrepancyLoad = DiscrepancyLoad::Loading;
    changedContent();
    auto &client = SupabaseClient::shared();
    QList<IdRow> recons;
    QList<CountDiscrepancy> rows;
    bool failed = false;
    try {
        recons = co_await client.select<IdRow>(kReconciliations, reconciliationQuery(m_sessionId));
        if (!recons.isEmpty())
            rows = co_await client.select<CountDiscrepancy>(kDiscrepancies, discrepanciesQuery(recons.first().id));
    } catch (...) {
        failed = true;
    }
    if (!ticket)
        co_return;
    m_discrepancies = failed ? QList<CountDiscrepancy>() : rows;
    m_discrepancyLoad = failed ? DiscrepancyLoad::Failed : DiscrepancyLoad::Loaded;
    changedContent();
}

void CountSessionDetailViewModel::changedContent()
{
    ++m_revision;
    QStringList ids;
    for (const CountEntry &e : sortedEntries(m_entries, m_names))
        ids.append(e.id);
    if (ids != m_entryIds) {
        m_entryIds = ids;
        emit entryIdsChanged();
    }
    emit contentChanged();
}

void CountSessionDetailViewModel::copySummary()
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(summaryText());
    showFlash(translated(QStringLiteral("Summary copied.")), std::chrono::seconds(4));
}

bool CountSessionDetailViewModel::saveSummary(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty()) {
        setErrorText(translated(QStringLiteral("Choose a file on this computer to save the summary to.")));
        return false;
    }
    QSaveFile out(path);
    const QByteArray bytes = summaryText().toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        setErrorText(translated(QStringLiteral("Couldn't save the summary:")) + u' ' + out.errorString());
        return false;
    }
    showFlash(translated(QStringLiteral("Summary saved.")), std::chrono::seconds(4));
    return true;
}

QVariantMap CountSessionDetailViewModel::typedState(const QString &entryId, const QString &text) const
{
    std::optional<qint64> counted;
    for (const CountEntry &e : m_entries)
        if (e.id == entryId)
            counted = e.counted_count;
    const auto n = Counts::typedCount(text);
    const bool valid = n && *n >= 0;
    return {{QStringLiteral("showsBadge"), counted && (!valid || *n == *counted)},
            {QStringLiteral("showsSave"), valid && (!counted || *n != *counted)},
            {QStringLiteral("startText"), n && *n >= 1 ? QString::number(*n) : QString()}};
}

bool CountSessionDetailViewModel::commitTyped(const QString &entryId, const QString &text)
{
    if (!typedState(entryId, text).value(QStringLiteral("showsSave")).toBool())
        return false;
    saveCount(entryId, *Counts::typedCount(text));
    return true;
}

// --- Derived values ---------------------------------------------------------------------

QVariantMap CountSessionDetailViewModel::sessionMap() const
{
    if (!m_session)
        return {};
    const CountSession &s = *m_session;
    return {{QStringLiteral("title"), Counts::shownTitle(s)},
            {QStringLiteral("farmName"), s.premises ? s.premises->name : QString()},
            {QStringLiteral("notes"), s.notes.value_or(QString())}};
}

QVariantList CountSessionDetailViewModel::entryRows() const
{
    QVariantList out;
    for (const CountEntry &e : sortedEntries(m_entries, m_names))
        out.append(entryData(e.id));
    return out;
}

QVariantMap CountSessionDetailViewModel::entryData(const QString &entryId) const
{
    for (const CountEntry &e : m_entries)
        if (e.id == entryId) {
            const auto name = m_names.constFind(e.location_id);
            return {{QStringLiteral("id"), e.id},
                    {QStringLiteral("name"),
                     name != m_names.constEnd() ? name.value() : translated(QStringLiteral("Unknown space"))},
                    {QStringLiteral("expected"), e.expected_count.value_or(0)},
                    {QStringLiteral("counted"), e.counted_count ? QVariant(*e.counted_count) : QVariant()},
                    // Shown as text: a 64-bit count read as a JavaScript number would round.
                    {QStringLiteral("countedText"), e.counted_count ? QString::number(*e.counted_count) : QString()},
                    {QStringLiteral("mismatch"), mismatchText(e)}};
        }
    return {};
}

QString CountSessionDetailViewModel::mismatchText(const Counts::CountEntry &entry)
{
    if (!entry.counted_count)
        return {};
    const qint64 difference = *entry.counted_count - entry.expected_count.value_or(0);
    if (difference == 0)
        return {};
    // Flagged as soon as the space is counted, so it can be counted again before completing.
    const QString pattern = difference > 0 ? translated(QStringLiteral("{0} more than expected"))
                                           : translated(QStringLiteral("{0} fewer than expected"));
    return QString(pattern).replace(QStringLiteral("{0}"), QString::number(std::abs(difference)));
}

int CountSessionDetailViewModel::mismatchCount() const
{
    int n = 0;
    for (const CountEntry &e : m_entries)
        if (!mismatchText(e).isEmpty())
            ++n;
    return n;
}

int CountSessionDetailViewModel::countedCount() const
{
    int n = 0;
    for (const CountEntry &e : m_entries)
        if (e.counted_count)
            ++n;
    return n;
}

bool CountSessionDetailViewModel::allCounted() const
{
    return !m_entries.isEmpty() && countedCount() == m_entries.size();
}

bool CountSessionDetailViewModel::editable() const
{
    return can(QStringLiteral("counts.create")) && m_status == kInProgress && !m_completing;
}

bool CountSessionDetailViewModel::canComplete() const
{
    return can(QStringLiteral("counts.create"));
}

bool CountSessionDetailViewModel::showsDiscrepancies() const
{
    return m_status == kCompleted && can(QStringLiteral("reconciliation.read"));
}

QString CountSessionDetailViewModel::discrepancyState() const
{
    switch (m_discrepancyLoad) {
    case DiscrepancyLoad::Loading:
        return QStringLiteral("loading");
    case DiscrepancyLoad::Failed:
        return QStringLiteral("failed");
    case DiscrepancyLoad::Loaded:
        break;
    }
    return QStringLiteral("loaded");
}

QVariantList CountSessionDetailViewModel::discrepancyRows() const
{
    QVariantList out;
    for (const CountDiscrepancy &d : m_discrepancies) {
        const double difference = d.difference.value_or(0.0);
        out.append(
            QVariantMap{{QStringLiteral("id"), d.id},
                        {QStringLiteral("place"), placeOf(d, m_names)},
                        {QStringLiteral("severityLabel"), label(d.severity)},
                        {QStringLiteral("severityTone"), severityTone(d.severity)},
                        {QStringLiteral("statusLabel"), label(d.status)},
                        {QStringLiteral("settled"), isSettled(d.status)},
                        {QStringLiteral("expectedText"), countText(d.expected_value)},
                        {QStringLiteral("countedText"), countText(d.physical_value)},
                        {QStringLiteral("differenceText"),
                         (difference > 0 ? QStringLiteral("+") : QString()) + countText(d.difference)},
                        {QStringLiteral("differenceNegative"), difference < 0},
                        {QStringLiteral("resolution"),
                         isSettled(d.status) && d.root_cause && !d.root_cause->isEmpty() ? *d.root_cause : QString()}});
    }
    return out;
}

QVariantMap CountSessionDetailViewModel::discrepancyInputs(const QString &id) const
{
    for (const CountDiscrepancy &d : m_discrepancies)
        if (d.id == id)
            return {{QStringLiteral("discrepancyId"), d.id},
                    {QStringLiteral("locationName"), placeOf(d, m_names)},
                    {QStringLiteral("expectedText"), countText(d.expected_value)},
                    {QStringLiteral("countedText"), countText(d.physical_value)}};
    return {};
}

bool CountSessionDetailViewModel::canResolve() const
{
    return can(QStringLiteral("reconciliation.update"));
}

QString CountSessionDetailViewModel::summaryText() const
{
    SummaryInput in;
    in.session = m_session;
    in.status = m_status;
    in.entries = m_entries;
    in.names = m_names;
    in.discrepancies = m_discrepancies;
    in.discrepancyLoad = m_discrepancyLoad;
    in.canReadReconciliation = can(QStringLiteral("reconciliation.read"));
    return Counts::summaryText(in);
}
