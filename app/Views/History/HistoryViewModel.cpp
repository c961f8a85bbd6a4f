#include "HistoryViewModel.h"
#include "shell/DeviceSource.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QCollator>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace {

const QStringList kHistoryRoles{
    QStringLiteral("key"),         QStringLiteral("type"),     QStringLiteral("symbol"),
    QStringLiteral("destructive"), QStringLiteral("sentence"), QStringLiteral("note"),
    QStringLiteral("meta"),        QStringLiteral("control"),  QStringLiteral("blockedReason")};

// The sentence with the actor in bold; both escaped, as names and places are typed by people.
QString historySentenceHtml(const HistoryEntry &e)
{
    const QString actor = e.actor ? *e.actor : translated(QStringLiteral("System"));
    return QStringLiteral("<b>") + actor.toHtmlEscaped() + QStringLiteral("</b> ") +
           HistoryText::summarize(e).toHtmlEscaped();
}

QString historyControlName(HistoryText::UndoControl c)
{
    switch (c) {
    case HistoryText::UndoControl::Undone:
        return QStringLiteral("undone");
    case HistoryText::UndoControl::Undo:
        return QStringLiteral("undo");
    case HistoryText::UndoControl::CantUndo:
        return QStringLiteral("cantUndo");
    case HistoryText::UndoControl::None:
        break;
    }
    return {};
}

// Requests are built outside the coroutines: GCC 12 cannot hold brace-initialised
// lists across a co_await.
QJsonObject historyPageParams(const QString &org, const QString &farm, const QString &actor, const QString &type,
                              const std::optional<QString> &before)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_org"), org);
    params.insert(QStringLiteral("p_limit"), 50);
    if (!farm.isEmpty())
        params.insert(QStringLiteral("p_premises"), farm);
    if (!actor.isEmpty())
        params.insert(QStringLiteral("p_actor"), actor);
    if (!type.isEmpty())
        params.insert(QStringLiteral("p_types"), QJsonArray{type});
    if (before)
        params.insert(QStringLiteral("p_before"), *before);
    return params;
}

QJsonObject historyUndoParams(const QString &id, bool withSource)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_bulk"), id);
    if (withSource)
        params.insert(QStringLiteral("p_source"), DeviceSource::name());
    return params;
}

SupabaseClient::Query historyMembersQuery(const QString &org)
{
    SupabaseClient::Query q;
    q.append({QStringLiteral("select"), QStringLiteral("user_id")});
    q.append({QStringLiteral("organization_id"), QStringLiteral("eq.") + org});
    q.append({QStringLiteral("status"), QStringLiteral("eq.active")});
    return q;
}

SupabaseClient::Query historyProfilesQuery()
{
    SupabaseClient::Query q;
    q.append({QStringLiteral("select"), QStringLiteral("id,display_name,email")});
    return q;
}

// An entry is undone on its own farm.
bool historyCanUndo(const HistoryEntry &e)
{
    AppModel *model = AppModel::instance();
    return model && model->can(QStringLiteral("plants.update"), e.premises_id.value_or(QString()));
}

} // namespace

HistoryViewModel::HistoryViewModel(QObject *parent) : ScreenModel(parent), m_rows(kHistoryRoles)
{
    loads().setScope([this] { return filterKey(); });
    reloadWhenShown([this] { appear(); });
    connect(&Translator::shared(), &Translator::revisionChanged, this, &HistoryViewModel::publishRows);
    if (AppModel *model = AppModel::instance()) {
        connect(model, &AppModel::farmsChanged, this, [this] {
            emit choicesChanged();
            publishRows();
        });
        connect(model, &AppModel::permissionsChanged, this, &HistoryViewModel::publishRows);
    }
}

void HistoryViewModel::setFarmFilter(const QString &v)
{
    if (v == m_farmFilter)
        return;
    m_farmFilter = v;
    filtersMoved();
}

void HistoryViewModel::setActorFilter(const QString &v)
{
    if (v == m_actorFilter)
        return;
    m_actorFilter = v;
    filtersMoved();
}

void HistoryViewModel::setTypeFilter(const QString &v)
{
    if (v == m_typeFilter)
        return;
    m_typeFilter = v;
    filtersMoved();
}

// The rows of the old filters go at once, so a failed load shows its error and
// never the old filters' entries under the new ones.
void HistoryViewModel::filtersMoved()
{
    emit filtersChanged();
    m_entries.clear();
    m_hasMore = false;
    m_loadingMore = false;
    setErrorText({});
    publishRows();
    emit choicesChanged();
    reload();
}

QVariantList HistoryViewModel::farmChoices() const
{
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral(QT_TR_NOOP("All farms"))},
                                 {QStringLiteral("translate"), true}}};
    if (AppModel *model = AppModel::instance())
        for (const Premises &f : model->farms())
            out << QVariantMap{{QStringLiteral("value"), f.id},
                               {QStringLiteral("label"), f.name},
                               {QStringLiteral("translate"), false}};
    return out;
}

QVariantList HistoryViewModel::actionChoices() const
{
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral(QT_TR_NOOP("All actions"))},
                                 {QStringLiteral("translate"), true}}};
    for (const auto &[value, label] : HistoryText::actionChoices())
        out << QVariantMap{
            {QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("translate"), true}};
    return out;
}

QVariantList HistoryViewModel::memberChoices() const
{
    if (m_members.isEmpty())
        return {};
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral(QT_TR_NOOP("Anyone"))},
                                 {QStringLiteral("translate"), true}}};
    for (const auto &[id, name] : m_members)
        out << QVariantMap{
            {QStringLiteral("value"), id}, {QStringLiteral("label"), name}, {QStringLiteral("translate"), false}};
    return out;
}

bool HistoryViewModel::showFarmFilter() const
{
    AppModel *model = AppModel::instance();
    return model && model->farms().size() >= 2;
}

bool HistoryViewModel::showFarmChip() const
{
    if (!m_farmFilter.isEmpty())
        return false;
    AppModel *model = AppModel::instance();
    return model && model->farms().size() > 1;
}

void HistoryViewModel::appear()
{
    if (!m_didSeedFarmFilter) {
        m_didSeedFarmFilter = true;
        if (AppModel *model = AppModel::instance(); model && model->selectedFarmId() != m_farmFilter) {
            m_farmFilter = model->selectedFarmId();
            emit filtersChanged();
        }
    }
    start(runLoadMembers());
    reload();
}

void HistoryViewModel::reload()
{
    AppModel *model = AppModel::instance();
    if (!model || model->orgId().isEmpty())
        return;
    start(runReload());
}

void HistoryViewModel::loadMore()
{
    if (m_entries.isEmpty() || m_loadingMore)
        return;
    start(runLoadMore());
}

QCoro::Task<HistoryPage> HistoryViewModel::fetchPage(std::optional<QString> before)
{
    AppModel *model = AppModel::instance();
    const QJsonObject params =
        historyPageParams(model ? model->orgId() : QString(), m_farmFilter, m_actorFilter, m_typeFilter, before);
    const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("get_org_history"), params);
    co_return HistoryPage::fromJson(body);
}

QCoro::Task<> HistoryViewModel::runReload()
{
    const LoadGuard::Ticket ticket = loads().begin();
    m_loading = true;
    m_loadingMore = false;
    emit feedChanged();
    HistoryPage page;
    QString failure;
    try {
        page = co_await fetchPage(std::nullopt);
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!ticket)
        co_return;
    if (failure.isEmpty()) {
        m_entries = page.entries;
        m_hasMore = page.hasMore;
        setErrorText({});
    } else {
        setErrorText(failure);
    }
    m_loading = false;
    publishRows();
    emit feedChanged();
    emit loadFinished();
}

QCoro::Task<> HistoryViewModel::runLoadMore()
{
    const LoadGuard::Ticket ticket = loads().join();
    const QString cursor = m_entries.last().occurred_at;
    m_loadingMore = true;
    emit feedChanged();
    HistoryPage page;
    QString failure;
    try {
        page = co_await fetchPage(cursor);
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    // A page of older filters, or of a list a newer load replaced, is dropped.
    if (!ticket)
        co_return;
    if (failure.isEmpty()) {
        QSet<QString> held;
        for (const HistoryEntry &e : std::as_const(m_entries))
            held.insert(e.listKey());
        for (const HistoryEntry &e : std::as_const(page.entries))
            if (!held.contains(e.listKey())) {
                held.insert(e.listKey());
                m_entries.append(e);
            }
        m_hasMore = page.hasMore;
        setErrorText({});
    } else {
        setErrorText(failure);
    }
    m_loadingMore = false;
    publishRows();
    emit feedChanged();
    emit loadFinished();
}

QCoro::Task<> HistoryViewModel::runLoadMembers()
{
    QPointer<HistoryViewModel> self(this);
    AppModel *model = AppModel::instance();
    if (!model || model->orgId().isEmpty())
        co_return;
    auto &client = SupabaseClient::shared();
    QList<QPair<QString, QString>> members;
    try {
        const QJsonArray memberships =
            co_await client.selectJson(QStringLiteral("organization_memberships"), historyMembersQuery(model->orgId()));
        QStringList ids;
        for (const QJsonValue &v : memberships) {
            const QString id = Decode::string(v.toObject(), QStringLiteral("user_id"));
            if (!ids.contains(id))
                ids << id;
        }
        if (ids.isEmpty())
            co_return;
        const QJsonArray profiles = co_await client.selectJsonWhereIn(
            QStringLiteral("user_profiles"), historyProfilesQuery(), QStringLiteral("id"), ids);
        for (const QJsonValue &v : profiles) {
            const QJsonObject o = v.toObject();
            const auto display = Decode::optString(o, QStringLiteral("display_name"));
            const auto email = Decode::optString(o, QStringLiteral("email"));
            const QString name = display ? *display : email ? *email : translated(QStringLiteral("Teammate"));
            members.append(qMakePair(Decode::string(o, QStringLiteral("id")), name));
        }
    } catch (...) {
        // The person filter keeps what it had; the feed works without it.
        co_return;
    }
    if (!self)
        co_return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(members.begin(), members.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.second, b.second) < 0; });
    m_members = members;
    emit choicesChanged();
}

void HistoryViewModel::publishRows()
{
    const bool chip = showFarmChip();
    QList<QVariantMap> rows;
    rows.reserve(m_entries.size());
    for (const HistoryEntry &e : std::as_const(m_entries)) {
        QStringList meta;
        if (const auto at = HistoryText::parseTimestamp(e.occurred_at))
            meta << DateText::abbreviatedDateTime(at->toLocalTime());
        if (chip && e.farm)
            meta << *e.farm;
        if (e.source)
            meta << translated(DeviceSource::label(*e.source));
        const bool note = e.reason && !e.reason->isEmpty() && e.type != u"history.undo";
        rows << QVariantMap{
            {QStringLiteral("key"), e.listKey()},
            {QStringLiteral("type"), e.type},
            {QStringLiteral("symbol"), HistoryText::typeSymbol(e.type)},
            {QStringLiteral("destructive"), HistoryText::isDestructive(e.type)},
            {QStringLiteral("sentence"), historySentenceHtml(e)},
            {QStringLiteral("note"),
             note ? QStringLiteral("\u201C") + *e.reason + QStringLiteral("\u201D") : QString()},
            {QStringLiteral("meta"), meta.join(QStringLiteral(" · "))},
            {QStringLiteral("control"), historyControlName(HistoryText::undoControl(e, historyCanUndo(e)))},
            {QStringLiteral("blockedReason"), HistoryText::blockedReason(e).value_or(QString())},
        };
    }
    m_rows.setRows(rows);
}

const HistoryEntry *HistoryViewModel::entryByKey(const QString &listKey) const
{
    for (const HistoryEntry &e : m_entries)
        if (e.listKey() == listKey)
            return &e;
    return nullptr;
}

void HistoryViewModel::dismissFlash()
{
    clearFlash();
}

void HistoryViewModel::showBlocked(const QString &listKey)
{
    const HistoryEntry *e = entryByKey(listKey);
    m_blockedReason = e ? Translator::shared().reviewed(HistoryText::blockedReason(*e).value_or(QString())) : QString();
    emit blockedReasonChanged();
}

void HistoryViewModel::clearBlocked()
{
    m_blockedReason.clear();
    emit blockedReasonChanged();
}

QString HistoryViewModel::undoTitle() const
{
    return m_undoTarget ? HistoryText::undoTitle(m_undoTarget->type) : QString();
}

QString HistoryViewModel::undoConfirmLabel() const
{
    return m_undoTarget ? HistoryText::undoConfirmLabel(m_undoTarget->type) : QStringLiteral("Undo");
}

QString HistoryViewModel::undoState() const
{
    if (m_previewBusy && !m_preview)
        return QStringLiteral("checking");
    if (m_preview && m_preview->undoable)
        return QStringLiteral("ready");
    return QStringLiteral("blocked");
}

QStringList HistoryViewModel::undoBullets() const
{
    // The server's lines, in the session's language where the memory knows them.
    QStringList lines;
    if (m_preview)
        for (const QString &line : m_preview->bullets.value_or(QStringList()))
            lines << Translator::shared().reviewed(line);
    return lines;
}

QString HistoryViewModel::undoWarning() const
{
    if (m_preview && m_preview->warning)
        return Translator::shared().reviewed(*m_preview->warning);
    return translated(QStringLiteral("This undo cannot be undone."));
}

bool HistoryViewModel::canConfirmUndo() const
{
    return !m_undoBusy && !m_previewBusy && m_preview && m_preview->undoable;
}

void HistoryViewModel::openUndo(const QString &listKey)
{
    const HistoryEntry *e = entryByKey(listKey);
    if (!e)
        return;
    m_preview.reset();
    m_undoError.clear();
    m_undoTarget = *e;
    m_previewBusy = true;
    emit undoChanged();
    start(runPreview(*e));
}

QCoro::Task<> HistoryViewModel::runPreview(HistoryEntry entry)
{
    QPointer<HistoryViewModel> self(this);
    const quint64 seq = ++m_previewSeq;
    std::optional<UndoPreview> preview;
    QString failure;
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("get_undo_preview"),
                                                                      historyUndoParams(entry.id, false));
        preview = UndoPreview::fromJson(body);
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    // Only the newest opening's answer counts.
    if (!self || seq != m_previewSeq)
        co_return;
    if (preview) {
        m_preview = preview;
        if (!preview->undoable)
            m_undoError = preview->blockedReason ? Translator::shared().reviewed(*preview->blockedReason)
                                                 : translated(QStringLiteral("This entry can't be undone."));
    } else {
        m_undoError = failure;
    }
    m_previewBusy = false;
    emit undoChanged();
}

void HistoryViewModel::confirmUndo()
{
    if (m_undoBusy || !m_undoTarget || !canConfirmUndo())
        return;
    m_undoBusy = true;
    m_undoError.clear();
    emit undoChanged();
    start(runUndo(*m_undoTarget));
}

QCoro::Task<> HistoryViewModel::runUndo(HistoryEntry entry)
{
    QPointer<HistoryViewModel> self(this);
    QByteArray body;
    QString failure;
    try {
        body = co_await SupabaseClient::shared().rpc(QStringLiteral("undo_history_entry"),
                                                     historyUndoParams(entry.id, true));
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The sheet stays ready with the preview and shows why.
        m_undoError = failure;
        m_undoBusy = false;
        emit undoChanged();
        emit undoFinished();
        co_return;
    }
    const UndoResult result = UndoResult::fromJson(body);
    if (m_undoTarget && m_undoTarget->id == entry.id)
        closeUndo();
    showFlash(HistoryText::undoSuccessFlash(result.type.value_or(entry.type), result.plantsRestored.value_or(0),
                                            result.lotsRestored.value_or(0), result.batchName));
    setErrorText({});
    co_await runReload();
    if (!self)
        co_return;
    m_undoBusy = false;
    emit undoChanged();
    emit undoFinished();
}

void HistoryViewModel::closeUndo()
{
    m_undoTarget.reset();
    m_preview.reset();
    m_previewBusy = false;
    m_undoError.clear();
    ++m_previewSeq;
    emit undoChanged();
}
