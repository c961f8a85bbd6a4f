#include "QueueViewModel.h"
#include "backend/FilterText.h"

#include "backend/ClientError.h"
#include "backend/ScreenCache.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/ReadableLabel.h"
#include "push/PushManager.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString kQueueTable = QStringLiteral("metrc_submission_queue");
const QString kOpenStatuses =
    QStringLiteral("in.(draft,missing_information,needs_review,ready_for_entry,assigned,entered_manually,"
                   "verification_required,correction_required)");
const QString kListSelect = QStringLiteral(
    "id,event_type,status,premises_id,metrc_due_at,manually_entered_at,verified_at,missing_fields,payload,entered_by,"
    "verified_by,performed_by,occurred_at,recorded_in_tilmora_at,instructions,notes,created_at");
const QString kEnter = QStringLiteral("compliance.queue.enter");
const QString kVerify = QStringLiteral("compliance.queue.verify");
const QString kOverride = QStringLiteral("compliance.sod.override");
const QString kEnteredColumn = QStringLiteral("manually_entered_at");
const QString kVerifiedColumn = QStringLiteral("verified_at");

QString tr_(const QString &text)
{
    return Translator::shared().t(text);
}

AppModel *queueApp()
{
    return AppModel::instance();
}

QSet<QString> queuePermissions()
{
    AppModel *app = queueApp();
    if (!app)
        return {};
    const QStringList keys = app->permissionList();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

QString queueUserId()
{
    return queueApp() ? queueApp()->userId() : QString();
}

QString queueFarm()
{
    return queueApp() ? queueApp()->selectedFarmId() : QString();
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString displayForm(const QString &key)
{
    return tr_(queueFieldLabel(key));
}

// A task's status as its chip reads: a word about the one task ("Verified" of a
// task, not the "Verified" tab of all of them).
QString queueStatusWord(const QString &status)
{
    return Translator::shared().t(queueFieldLabel(status), QStringLiteral("status"));
}

// What "For you" holds by the rights: tasks to enter, others' entries to verify;
// nothing without either right.
std::optional<SupabaseClient::Query> yoursItems(const QSet<QString> &permissions, const QString &userId)
{
    const bool e = permissions.contains(kEnter);
    const bool v = permissions.contains(kVerify);
    if (e && v)
        return SupabaseClient::Query{
            {QStringLiteral("or"), QStringLiteral("(manually_entered_at.is.null,and("
                                                  "manually_entered_at.not.is.null,verified_at."
                                                  "is.null,entered_by.neq.") +
                                       userId + QStringLiteral("))")}};
    if (e)
        return SupabaseClient::Query{{QStringLiteral("manually_entered_at"), QStringLiteral("is.null")}};
    if (v)
        return SupabaseClient::Query{{QStringLiteral("manually_entered_at"), QStringLiteral("not.is.null")},
                                     {QStringLiteral("verified_at"), QStringLiteral("is.null")},
                                     {QStringLiteral("entered_by"), QStringLiteral("neq.") + userId}};
    return std::nullopt;
}

} // namespace

QueueViewModel::QueueViewModel(QObject *parent) : ScreenModel(parent)
{
    // A load belongs to the tab and farm it was asked for: an answer for another
    // one never replaces the rows shown, nor that tab's cache.
    loads().setScope([this] { return m_tab + u'|' + queueFarm(); });
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setInterval(6000);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] {
        m_banner.clear();
        emit bannerChanged();
    });
    if (AppModel *app = queueApp()) {
        connect(app, &AppModel::selectedFarmIdChanged, this, [this] {
            hydrate();
            start(runLoad(), true);
            detach(runCounts());
        });
        connect(app, &AppModel::permissionsChanged, this, &QueueViewModel::contentChanged);
    }
    connect(&PushManager::shared(), &PushManager::pendingQueueItemIdChanged, this,
            &QueueViewModel::consumePendingQueueItem);
    connect(this, &QueueViewModel::contentChanged, this, [this] {
        QList<QVariantMap> entries;
        for (const QVariant &row : rows()) {
            const QVariantMap map = row.toMap();
            entries.append(
                QVariantMap{{QStringLiteral("entry"), map}, {QStringLiteral("id"), map.value(QStringLiteral("id"))}});
        }
        m_rowModel.setRows(std::move(entries));
    });
    // A change made elsewhere (the entry's own page) moves the tab counts too.
    reloadOn(ChangeNotice::QueueRows, [this] { refresh(); });
    connect(&Translator::shared(), &Translator::revisionChanged, this, &QueueViewModel::contentChanged);
}

// ---- rules -----------------------------------------------------------------------------

QueueViewModel::RowActions QueueViewModel::rowActions(const QueueItem &item, const QSet<QString> &permissions,
                                                      const QString &userId, const QString &tab)
{
    const bool e = permissions.contains(kEnter);
    const bool v = permissions.contains(kVerify);
    const bool o = permissions.contains(kOverride);
    const bool entered = item.manually_entered_at.has_value();
    const bool verified = item.verified_at.has_value();
    const bool own = item.entered_by.has_value() && *item.entered_by == userId;
    const bool verifiedTab = tab == QLatin1String("verified");
    const bool noMissing = !item.missing_fields || item.missing_fields->isEmpty();
    RowActions a;
    a.ignore = e && !entered && !verified && !verifiedTab;
    a.enter = e && !entered && noMissing && !verifiedTab;
    a.verify = v && entered && !verified && !own;
    a.verifyOverride = v && entered && !verified && own && o;
    a.any = (e && !entered && !verified && !verifiedTab) || (v && entered && !verified && (!own || o));
    return a;
}

bool QueueViewModel::mayEnter(const QueueItem &item) const
{
    AppModel *app = queueApp();
    return app && app->can(kEnter, item.premises_id.value_or(QString()));
}

bool QueueViewModel::bulkIgnoreEligible(const QueueItem &item)
{
    return !item.manually_entered_at && !item.verified_at;
}

bool QueueViewModel::bulkEnterEligible(const QueueItem &item)
{
    return !item.manually_entered_at && (!item.missing_fields || item.missing_fields->isEmpty());
}

QString QueueViewModel::trimmedReason(const QString &reason)
{
    return reason.trimmed();
}

bool QueueViewModel::reasonAcceptable(const QString &reason)
{
    const QString text = trimmedReason(reason);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    while (finder.toNextBoundary() > 0)
        ++clusters;
    return clusters >= 10;
}

std::optional<SupabaseClient::Query> QueueViewModel::tabQuery(const QString &tab, const QString &orgId,
                                                              const QSet<QString> &permissions, const QString &userId,
                                                              const std::optional<QPair<QString, QString>> &farmScope)
{
    SupabaseClient::Query q{
        {QStringLiteral("select"), kListSelect},
        {QStringLiteral("organization_id"), QStringLiteral("eq.") + orgId},
        // Entries due together keep the order in which they were written (a move
        // before the stage change it brought).
        {QStringLiteral("order"), QStringLiteral("metrc_due_at.asc.nullslast,created_at.asc,id.asc")},
        {QStringLiteral("limit"), QStringLiteral("100")}};
    if (tab == QLatin1String("verified")) {
        q.append({QStringLiteral("status"), QStringLiteral("eq.verified")});
    } else if (tab == QLatin1String("yours")) {
        const auto yours = yoursItems(permissions, userId);
        if (!yours)
            return std::nullopt;
        q.append({QStringLiteral("status"), kOpenStatuses});
        q.append(*yours);
    } else if (tab == QLatin1String("submitted")) {
        q.append({QStringLiteral("status"), kOpenStatuses});
        q.append({QStringLiteral("entered_by"), QStringLiteral("eq.") + userId});
        q.append({QStringLiteral("verified_at"), QStringLiteral("is.null")});
    } else {
        q.append({QStringLiteral("status"), kOpenStatuses});
    }
    if (farmScope)
        q.append(*farmScope);
    return q;
}

QString QueueViewModel::bulkEnteredMessage(int count, int skipped)
{
    QString text = count == 1
                       ? tr_(QStringLiteral("Marked 1 entry entered — now waiting on a second person to verify it."))
                       : tr_(QStringLiteral("Marked")) + u' ' + QString::number(count) + u' ' +
                             tr_(QStringLiteral("entries entered — now waiting on a second person to verify them."));
    if (skipped > 0)
        text += u' ' + QString::number(skipped) + u' ' +
                (skipped == 1
                     ? tr_(QStringLiteral("selected item was skipped (already entered or missing information)."))
                     : tr_(QStringLiteral("selected items were skipped (already entered or missing information).")));
    return text;
}

QString QueueViewModel::bulkIgnoredMessage(int count, int skipped)
{
    QString text =
        count == 1
            ? tr_(QStringLiteral("Marked 1 item as not needed for Metrc — it's still logged in Tilmora history."))
            : tr_(QStringLiteral("Marked")) + u' ' + QString::number(count) + u' ' +
                  tr_(QStringLiteral("items as not needed for Metrc — they're still logged in Tilmora history."));
    if (skipped > 0)
        text += u' ' + QString::number(skipped) + u' ' +
                (skipped == 1 ? tr_(QStringLiteral("selected item was skipped (already entered or verified)."))
                              : tr_(QStringLiteral("selected items were skipped (already entered or verified).")));
    return text;
}

QString QueueViewModel::segmentLabel(const QString &label, int count)
{
    if (count < 1)
        return tr_(label);
    return tr_(label) + QStringLiteral(" (") + QString::number(count) + u')';
}

// ---- what the screen shows ---------------------------------------------------------------

QList<QueueItem> QueueViewModel::filteredItems() const
{
    if (m_eventTypeFilter.isEmpty())
        return m_items;
    QList<QueueItem> out;
    for (const QueueItem &item : m_items)
        if (item.event_type == m_eventTypeFilter)
            out.append(item);
    return out;
}

QVariantList QueueViewModel::rows() const
{
    const QString user = queueUserId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool verifiedTab = m_tab == QLatin1String("verified");
    QVariantList out;
    for (const QueueItem &item : filteredItems()) {
        // A row offers what its own farm allows.
        const QSet<QString> rowPermissions =
            queueApp() ? queueApp()->permissionsOn(item.premises_id.value_or(QString())) : QSet<QString>{};
        const RowActions a = rowActions(item, rowPermissions, user, m_tab);
        std::optional<QString> actor;
        if (item.performed_by && queueApp()) {
            const QString name = queueApp()->memberName(*item.performed_by);
            if (!name.isEmpty())
                actor = name;
        }
        QStringList missing;
        if (item.missing_fields)
            for (const QString &f : *item.missing_fields)
                missing.append(displayForm(f));
        QString dueText;
        QString dueTone;
        // On the verified tab the due line stays, muted: the entry is done.
        if (item.metrc_due_at) {
            const DueFormat::Label label = DueFormat::label(*item.metrc_due_at, now, tr_);
            dueText = label.text;
            dueTone = verifiedTab                              ? QStringLiteral("muted")
                      : label.tone == DueFormat::Tone::Overdue ? QStringLiteral("red")
                      : label.tone == DueFormat::Tone::Soon    ? QStringLiteral("amber")
                                                               : QStringLiteral("slate");
        }
        out.append(QVariantMap{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("summary"), queueItemSummary(item, actor)},
            {QStringLiteral("status"), item.status},
            {QStringLiteral("statusLabel"), queueStatusWord(item.status)},
            {QStringLiteral("overdue"),
             item.metrc_due_at && *item.metrc_due_at < now && !verifiedTab && !item.verified_at},
            {QStringLiteral("tagRange"), queueTagRangeLabel(item).value_or(QString())},
            {QStringLiteral("missingLine"),
             missing.isEmpty() ? QString()
                               : tr_(QStringLiteral("Missing:")) + u' ' + missing.join(QStringLiteral(", "))},
            {QStringLiteral("dueText"), dueText},
            {QStringLiteral("dueTone"), dueTone},
            {QStringLiteral("canIgnore"), a.ignore},
            {QStringLiteral("canEnter"), a.enter},
            {QStringLiteral("canVerify"), a.verify},
            {QStringLiteral("canOverride"), a.verifyOverride},
            {QStringLiteral("hasActions"), a.any},
            {QStringLiteral("selected"), m_selection.contains(item.id)},
        });
    }
    return out;
}

QVariantList QueueViewModel::eventTypeOptions() const
{
    QStringList types;
    for (const QueueItem &item : m_items)
        if (!types.contains(item.event_type))
            types.append(item.event_type);
    if (types.size() < 2)
        return {};
    std::sort(types.begin(), types.end());
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), tr_(QStringLiteral("All event types"))}}};
    for (const QString &type : std::as_const(types))
        out.append(QVariantMap{{QStringLiteral("value"), type}, {QStringLiteral("label"), displayForm(type)}});
    return out;
}

QString QueueViewModel::filterMissLine() const
{
    if (m_items.isEmpty() || !filteredItems().isEmpty())
        return {};
    return Translator::fill(tr_(QStringLiteral("No {0} items match this filter.")), {displayForm(m_eventTypeFilter)});
}

QVariantList QueueViewModel::tabOptions() const
{
    // Source texts: the selector translates them ("For you ({0})" holds the count).
    auto option = [](const QString &value, const QString &label) {
        return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
    };
    auto counted = [](const QString &label, int count) {
        return count < 1 ? label : label + QStringLiteral(" (") + QString::number(count) + u')';
    };
    return {option(QStringLiteral("open"), QStringLiteral("Open")),
            option(QStringLiteral("yours"), counted(QStringLiteral("For you"), m_yoursCount)),
            option(QStringLiteral("submitted"), counted(QStringLiteral("Submitted"), m_submittedCount)),
            option(QStringLiteral("verified"), QStringLiteral("Verified"))};
}

QString QueueViewModel::tabHint() const
{
    if (m_tab == QLatin1String("yours"))
        return tr_(QStringLiteral("Items waiting on you — ready for your Metrc entry, or entered by someone else and "
                                  "ready for your verification."));
    if (m_tab == QLatin1String("submitted"))
        return tr_(QStringLiteral("Items you entered into Metrc that are pending verification by a second person. You "
                                  "cannot verify your own entries."));
    return {};
}

QString QueueViewModel::emptyTitle() const
{
    if (m_tab == QLatin1String("yours"))
        return tr_(QStringLiteral("Nothing needs your action"));
    if (m_tab == QLatin1String("submitted"))
        return tr_(QStringLiteral("Nothing awaiting verification"));
    if (m_tab == QLatin1String("verified"))
        return tr_(QStringLiteral("No verified items"));
    return tr_(QStringLiteral("Queue is clear"));
}

QString QueueViewModel::emptyDescription() const
{
    if (m_tab == QLatin1String("yours"))
        return tr_(QStringLiteral("Items that need your entry or verification will appear here."));
    if (m_tab == QLatin1String("submitted"))
        return tr_(QStringLiteral("Entries of yours pending a second person's verification will appear here."));
    if (m_tab == QLatin1String("verified"))
        return tr_(QStringLiteral("Verified items will appear here."));
    return tr_(QStringLiteral("Nothing waiting for Metrc entry."));
}

QString QueueViewModel::submittedButtonText() const
{
    if (m_tab != QLatin1String("open") || m_submittedCount < 1)
        return {};
    return QString::number(m_submittedCount) + u' ' +
           (m_submittedCount == 1 ? tr_(QStringLiteral("entry awaiting verification — see Submitted tab"))
                                  : tr_(QStringLiteral("entries awaiting verification — see Submitted tab")));
}

QString QueueViewModel::awaitingLine() const
{
    if (m_tab != QLatin1String("open"))
        return {};
    const QString user = queueUserId();
    // Every listed entry of the person's own that waits for its verification, whatever
    // status it has reached meanwhile (a correction asked for): the rows that offer them
    // "Verify (override)" are the ones counted.
    const auto n = std::count_if(m_items.cbegin(), m_items.cend(), [&user](const QueueItem &item) {
        return item.manually_entered_at && !item.verified_at && item.entered_by && *item.entered_by == user;
    });
    if (n < 1)
        return {};
    return QString::number(n) + u' ' +
           (n == 1 ? tr_(QStringLiteral("entry you entered is awaiting a second person's verification"))
                   : tr_(QStringLiteral("entries you entered are awaiting a second person's verification")));
}

QString QueueViewModel::overdueLine() const
{
    if (m_tab == QLatin1String("verified") || m_overdueCount < 1)
        return {};
    return QString::number(m_overdueCount) + u' ' +
           (m_overdueCount == 1 ? tr_(QStringLiteral("entry is overdue for Metrc"))
                                : tr_(QStringLiteral("entries are overdue for Metrc")));
}

bool QueueViewModel::showAllTypesOffered() const
{
    if (m_eventTypeFilter.isEmpty())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<QueueItem> shown = filteredItems();
    const auto visible = std::count_if(shown.cbegin(), shown.cend(), [&now](const QueueItem &item) {
        return item.metrc_due_at && *item.metrc_due_at < now;
    });
    return visible < m_overdueCount;
}

int QueueViewModel::ignoreCount() const
{
    int n = 0;
    for (const QueueItem &item : filteredItems())
        n += m_selection.contains(item.id) && bulkIgnoreEligible(item) && mayEnter(item) ? 1 : 0;
    return n;
}

int QueueViewModel::enterCount() const
{
    int n = 0;
    for (const QueueItem &item : filteredItems())
        n += m_selection.contains(item.id) && bulkEnterEligible(item) ? 1 : 0;
    return n;
}

QString QueueViewModel::enterHint() const
{
    const int selected = selectedCount();
    const int enter = enterCount();
    if (selected == 0 || enter >= selected || ignoreCount() != selected)
        return {};
    return QString::number(enter) + u' ' + tr_(QStringLiteral("can be entered"));
}

bool QueueViewModel::canBulkSelect() const
{
    if (m_tab == QLatin1String("verified") || !queuePermissions().contains(kEnter))
        return false;
    const QList<QueueItem> shown = filteredItems();
    return std::any_of(shown.cbegin(), shown.cend(),
                       [this](const QueueItem &item) { return bulkIgnoreEligible(item) && mayEnter(item); });
}

bool QueueViewModel::allVisibleSelected() const
{
    bool any = false;
    for (const QueueItem &item : filteredItems()) {
        if (!bulkIgnoreEligible(item) || !mayEnter(item))
            continue;
        any = true;
        if (!m_selection.contains(item.id))
            return false;
    }
    return any;
}

QString QueueViewModel::bulkIgnoreMessage() const
{
    const int n = ignoreCount();
    return QString::number(n) + u' ' +
           (n == 1 ? tr_(QStringLiteral("item will stay logged in Tilmora, but will be marked as not needed for Metrc "
                                        "reporting."))
                   : tr_(QStringLiteral("items will stay logged in Tilmora, but will be marked as not needed for Metrc "
                                        "reporting.")));
}

QString QueueViewModel::summaryOf(const QString &id) const
{
    const auto item = find(id);
    return item ? queueItemSummary(*item) : QString();
}

std::optional<QueueItem> QueueViewModel::find(const QString &id) const
{
    for (const QueueItem &item : m_items)
        if (item.id == id)
            return item;
    return std::nullopt;
}

// ---- state changes -------------------------------------------------------------------------

void QueueViewModel::setTab(const QString &tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    m_eventTypeFilter.clear();
    m_refusalId.clear();
    m_refusalText.clear();
    m_selecting = false;
    m_selection.clear();
    emit tabChanged();
    hydrate();
    emit contentChanged();
    // The tabs' counts are read again with the list, so the tab shown never
    // lists more or fewer entries than its own count says.
    refresh();
}

void QueueViewModel::setEventTypeFilter(const QString &filter)
{
    if (filter == m_eventTypeFilter)
        return;
    m_eventTypeFilter = filter;
    emit contentChanged();
}

void QueueViewModel::hydrate()
{
    if (!queueApp())
        return;
    const auto cached = ScreenCache::load<QList<QueueItem>>(QStringLiteral("queue.") + m_tab, queueApp()->cacheScope());
    if (!cached)
        return;
    m_items = *cached;
    m_loading = false;
    emit contentChanged();
}

void QueueViewModel::consumePendingQueueItem()
{
    PushManager &push = PushManager::shared();
    const QString id = push.pendingQueueItemId();
    if (id.isEmpty())
        return;
    push.setPendingQueueItemId(QString());
    emit openItem(id);
}

void QueueViewModel::appear()
{
    consumePendingQueueItem();
    hydrate();
    refresh();
}

void QueueViewModel::load()
{
    if (!queueApp() || queueApp()->phase() != AppModel::SignedIn)
        return;
    start(runLoad(), true);
}

void QueueViewModel::refresh()
{
    if (!queueApp() || queueApp()->phase() != AppModel::SignedIn)
        return;
    QPointer<QueueViewModel> self(this);
    start(
        [](QPointer<QueueViewModel> self) -> QCoro::Task<> {
            co_await self->runLoad();
            if (self)
                co_await self->runCounts();
        }(self),
        true);
}

QCoro::Task<> QueueViewModel::runLoad()
{
    QPointer<QueueViewModel> self(this);
    AppModel *app = queueApp();
    if (!app)
        co_return;
    m_loading = true;
    emit contentChanged();
    const LoadGuard::Ticket ticket = loads().begin();
    const QString tab = m_tab;
    const auto cacheSlot = app->cacheSlot(QStringLiteral("queue.") + tab);
    const auto query = tabQuery(tab, app->orgId(), queuePermissions(), app->userId(), app->farmScopeFilter());
    if (!query) {
        m_items.clear();
        setErrorText({});
        m_loading = false;
        emit contentChanged();
        co_return;
    }
    QList<QueueItem> rows;
    try {
        rows = co_await SupabaseClient::shared().select<QueueItem>(kQueueTable, *query);
    } catch (...) {
        if (!self || !ticket)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_loading = false;
        emit contentChanged();
        co_return;
    }
    if (!self || !ticket)
        co_return;
    m_items = rows;
    cacheSlot.save(rows);
    // A filter whose event type no longer occurs would leave the picker blank: all types show instead.
    if (!m_eventTypeFilter.isEmpty() && std::none_of(rows.cbegin(), rows.cend(), [this](const QueueItem &item) {
            return item.event_type == m_eventTypeFilter;
        }))
        m_eventTypeFilter.clear();
    emit contentChanged();
    QStringList people;
    for (const QueueItem &item : std::as_const(rows))
        if (item.performed_by)
            people.append(*item.performed_by);
    if (!people.isEmpty())
        co_await app->resolveNamesAsync(people);
    if (!self || !ticket)
        co_return;
    setErrorText({});
    // No live activities on this system: no queue deadline is ever pinned.
    m_pinnedDeadline = false;
    m_loading = false;
    emit contentChanged();
}

QCoro::Task<> QueueViewModel::runCounts()
{
    QPointer<QueueViewModel> self(this);
    AppModel *app = queueApp();
    if (!app)
        co_return;
    const QString farm = queueFarm();
    const QString org = app->orgId();
    const QString user = app->userId();
    const QSet<QString> permissions = queuePermissions();
    const auto scope = app->farmScopeFilter();
    auto scoped = [&scope](SupabaseClient::Query q) {
        if (scope)
            q.append(*scope);
        return q;
    };
    const SupabaseClient::Query base{{QStringLiteral("organization_id"), QStringLiteral("eq.") + org},
                                     {QStringLiteral("status"), kOpenStatuses}};
    auto count = [&](SupabaseClient::Query q, int QueueViewModel::*field) -> QCoro::Task<> {
        try {
            const qint64 n = co_await SupabaseClient::shared().count(kQueueTable, q);
            if (self && queueFarm() == farm) {
                self->*field = int(n);
                emit self->contentChanged();
            }
        } catch (...) {
            // A count that fails keeps its last number; the next still runs.
        }
    };
    SupabaseClient::Query submitted = base;
    submitted.append({QStringLiteral("entered_by"), QStringLiteral("eq.") + user});
    submitted.append({QStringLiteral("verified_at"), QStringLiteral("is.null")});
    co_await count(scoped(submitted), &QueueViewModel::m_submittedCount);
    if (!self)
        co_return;
    SupabaseClient::Query overdue = base;
    overdue.append({QStringLiteral("metrc_due_at"), QStringLiteral("lt.") + nowIso()});
    co_await count(scoped(overdue), &QueueViewModel::m_overdueCount);
    if (!self)
        co_return;
    const auto yoursFilter = yoursItems(permissions, user);
    if (!yoursFilter) {
        m_yoursCount = 0;
        emit contentChanged();
        co_return;
    }
    SupabaseClient::Query yours = scoped(base);
    yours.append(*yoursFilter);
    co_await count(yours, &QueueViewModel::m_yoursCount);
}

void QueueViewModel::presentBanner(const QString &message, const QString &targetTab, const QString &targetLabel)
{
    m_banner = QVariantMap{{QStringLiteral("message"), message},
                           {QStringLiteral("targetTab"), targetTab},
                           {QStringLiteral("targetLabel"), targetLabel}};
    m_bannerTimer.start();
    emit bannerChanged();
}

void QueueViewModel::showConfirmation(const QString &column)
{
    if (column == kEnteredColumn)
        presentBanner(tr_(QStringLiteral("Marked entered — now waiting on a second person to verify it.")),
                      QStringLiteral("submitted"), tr_(QStringLiteral("Submitted")));
    else if (column == kVerifiedColumn)
        presentBanner(tr_(QStringLiteral("Verified.")), QStringLiteral("verified"), tr_(QStringLiteral("Verified")));
}

void QueueViewModel::dismissBanner()
{
    m_bannerTimer.stop();
    m_banner.clear();
    emit bannerChanged();
}

void QueueViewModel::followBanner()
{
    const QString target = m_banner.value(QStringLiteral("targetTab")).toString();
    dismissBanner();
    if (!target.isEmpty())
        setTab(target);
}

void QueueViewModel::toggleSelecting()
{
    m_selecting = !m_selecting;
    m_selection.clear();
    emit contentChanged();
}

void QueueViewModel::toggleSelected(const QString &id)
{
    if (!m_selection.remove(id))
        m_selection.insert(id);
    emit contentChanged();
}

void QueueViewModel::selectAllVisible()
{
    if (allVisibleSelected()) {
        m_selection.clear();
    } else {
        m_selection.clear();
        for (const QueueItem &item : filteredItems())
            if (bulkIgnoreEligible(item) && mayEnter(item))
                m_selection.insert(item.id);
    }
    emit contentChanged();
}

void QueueViewModel::openOverride(const QString &id)
{
    m_overrideError.clear();
    m_overrideTarget = id;
    emit overrideChanged();
}

void QueueViewModel::closeOverride()
{
    m_overrideTarget.clear();
    emit overrideChanged();
}

// ---- writes -------------------------------------------------------------------------------

void QueueViewModel::detach(QCoro::Task<> task)
{
    start(std::move(task));
}

QCoro::Task<> QueueViewModel::patchAll(QStringList ids, QJsonObject values)
{
    SupabaseClient::Query query{
        {QStringLiteral("id"), ids.size() == 1 ? QStringLiteral("eq.") + ids.first() : FilterText::inList(ids)}};
    const qint64 changed = co_await SupabaseClient::shared().patchCounted(kQueueTable, query, values);
    // A task hidden from the caller (or gone) is not changed: the write did not do what was asked.
    if (changed < ids.size())
        throw ClientError::server({409, QStringLiteral("P0001"),
                                   ids.size() == 1
                                       ? tr_(QStringLiteral("This task could not be changed. It may have been removed "
                                                            "or you may no longer have access to it."))
                                       : tr_(QStringLiteral("Some of the selected tasks could not be changed. They may "
                                                            "have been removed or you may no longer have access to "
                                                            "them.")),
                                   std::nullopt, std::nullopt});
}

QCoro::Task<> QueueViewModel::afterWrite()
{
    QPointer<QueueViewModel> self(this);
    co_await runLoad();
    if (!self)
        co_return;
    co_await runCounts();
    if (!self || !queueApp())
        co_return;
    co_await queueApp()->refreshWidgetSnapshotsAsync();
}

void QueueViewModel::mark(const QString &id, const QString &column)
{
    if (column != kEnteredColumn && column != kVerifiedColumn)
        return;
    start(runMark(id, column));
}

QCoro::Task<> QueueViewModel::runMark(QString id, QString column)
{
    const QJsonObject values{{column, nowIso()}};
    const bool done = co_await runRowWrite(id, values);
    if (done)
        showConfirmation(column);
}

void QueueViewModel::ignore(const QString &id)
{
    start(runIgnore(id));
}

QCoro::Task<> QueueViewModel::runIgnore(QString id)
{
    const QJsonObject values{{QStringLiteral("status"), QStringLiteral("not_required")}};
    const bool done = co_await runRowWrite(id, values);
    if (done)
        presentBanner(tr_(QStringLiteral("Marked as not needed for Metrc — it's still logged in Tilmora history.")));
}

QCoro::Task<bool> QueueViewModel::runRowWrite(QString id, QJsonObject values)
{
    QPointer<QueueViewModel> self(this);
    m_busyId = id;
    m_refusalId.clear();
    m_refusalText.clear();
    setErrorText({});
    emit contentChanged();
    std::exception_ptr failure;
    try {
        co_await patchAll(QStringList{id}, values);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // Done, or refused because someone else was quicker: either way the list is read
    // again, so the row shows where the task stands and offers only what is left.
    co_await afterWrite();
    if (!self)
        co_return false;
    if (failure) {
        // Said by the row the person pressed, or where they are once the row left the list.
        m_refusalId = id;
        m_refusalText = UserFacingError::message(failure);
    }
    m_busyId.clear();
    emit contentChanged();
    co_return !failure;
}

bool QueueViewModel::refusalListed() const
{
    if (m_refusalId.isEmpty())
        return false;
    const QList<QueueItem> shown = filteredItems();
    return std::any_of(shown.cbegin(), shown.cend(), [this](const QueueItem &item) { return item.id == m_refusalId; });
}

void QueueViewModel::dismissRefusal()
{
    if (m_refusalId.isEmpty())
        return;
    m_refusalId.clear();
    m_refusalText.clear();
    emit contentChanged();
}

void QueueViewModel::ignoreSelected()
{
    start(runBulk(false));
}

void QueueViewModel::markSelectedEntered()
{
    start(runBulk(true));
}

QCoro::Task<> QueueViewModel::runBulk(bool enter)
{
    QPointer<QueueViewModel> self(this);
    QStringList ids;
    for (const QueueItem &item : filteredItems())
        if (m_selection.contains(item.id) && mayEnter(item) &&
            (enter ? bulkEnterEligible(item) : bulkIgnoreEligible(item)))
            ids.append(item.id);
    if (ids.isEmpty() || m_bulkBusy)
        co_return;
    const int selected = int(m_selection.size());
    const int sent = int(ids.size());
    m_bulkBusy = true;
    setErrorText({});
    emit contentChanged();
    try {
        const QJsonObject values = enter ? QJsonObject{{kEnteredColumn, nowIso()}}
                                         : QJsonObject{{QStringLiteral("status"), QStringLiteral("not_required")}};
        co_await patchAll(ids, values);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_bulkBusy = false;
        emit contentChanged();
        co_return;
    }
    if (!self)
        co_return;
    m_selecting = false;
    m_selection.clear();
    emit contentChanged();
    co_await afterWrite();
    if (!self)
        co_return;
    if (enter)
        presentBanner(bulkEnteredMessage(sent, selected - sent), QStringLiteral("submitted"),
                      tr_(QStringLiteral("Submitted")));
    else
        presentBanner(bulkIgnoredMessage(sent, selected - sent));
    m_bulkBusy = false;
    emit contentChanged();
}

void QueueViewModel::markVerifiedWithOverride(const QString &id, const QString &reason)
{
    // One write at a time: starting now would take over the running row's busy state.
    if (!m_busyId.isEmpty())
        return;
    start(runOverride(id, reason));
}

QCoro::Task<> QueueViewModel::runOverride(QString id, QString reason)
{
    QPointer<QueueViewModel> self(this);
    m_busyId = id;
    m_overrideError.clear();
    emit overrideChanged();
    emit contentChanged();
    if (!reasonAcceptable(reason)) {
        m_overrideError = tr_(QStringLiteral("Reason must be at least 10 characters."));
        m_busyId.clear();
        emit overrideChanged();
        emit contentChanged();
        co_return;
    }
    try {
        const QStringList ids{id};
        const QJsonObject values{{kVerifiedColumn, nowIso()},
                                 {QStringLiteral("sod_override_reason"), trimmedReason(reason)}};
        co_await patchAll(ids, values);
    } catch (...) {
        if (!self)
            co_return;
        m_overrideError = UserFacingError::message(std::current_exception());
        m_busyId.clear();
        emit overrideChanged();
        emit contentChanged();
        co_return;
    }
    if (!self)
        co_return;
    m_overrideTarget.clear();
    emit overrideChanged();
    co_await afterWrite();
    if (!self)
        co_return;
    showConfirmation(kVerifiedColumn);
    m_busyId.clear();
    emit contentChanged();
}
