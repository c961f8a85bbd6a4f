#include "NotificationsInboxViewModel.h"

#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("notifications");
const QString kColumns = QStringLiteral("id,kind,title,body,entity_type,entity_id,read_at,created_at");

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString orgFilter()
{
    AppModel *app = AppModel::instance();
    return QStringLiteral("eq.") + (app ? app->orgId() : QString());
}

SupabaseClient::Query pageQuery(int offset)
{
    SupabaseClient::Query query{{QStringLiteral("select"), kColumns},
                                {QStringLiteral("organization_id"), orgFilter()},
                                {QStringLiteral("order"), QStringLiteral("created_at.desc,id.desc")},
                                {QStringLiteral("limit"), QString::number(NotificationsInboxViewModel::kPageSize)}};
    if (offset > 0)
        query.append({QStringLiteral("offset"), QString::number(offset)});
    return query;
}

// Built outside the coroutines: GCC 12 cannot keep braced JSON lists across a suspension.
QJsonObject readValues(bool read)
{
    QJsonObject values;
    values.insert(QStringLiteral("read_at"), read ? QJsonValue(nowText()) : QJsonValue(QJsonValue::Null));
    return values;
}

} // namespace

NotificationsInboxViewModel::NotificationsInboxViewModel(QObject *parent) : ScreenModel(parent)
{
    reloadWhenShown([this] { load(); });
    connect(&Translator::shared(), &Translator::localeChanged, this, [this] {
        m_visible.setNow(QDateTime::currentDateTimeUtc(), Translator::shared().locale());
        emit unreadCountChanged();
        emit filterChanged();
    });
}

void NotificationsInboxViewModel::setFilter(const QString &filter)
{
    const bool unreadOnly = filter == QLatin1String("unread");
    if (unreadOnly == m_unreadOnly)
        return;
    m_unreadOnly = unreadOnly;
    showItems();
    emit filterChanged();
}

QString NotificationsInboxViewModel::unreadLabel() const
{
    return NotificationRules::unreadLabel(translated(QStringLiteral("Unread")), m_unreadCount);
}

QString NotificationsInboxViewModel::emptyTitle() const
{
    return m_unreadOnly ? QStringLiteral("No unread notifications") : QStringLiteral("No notifications yet");
}

void NotificationsInboxViewModel::load()
{
    // Nobody signed in (a view shown alone): nothing to read.
    if (!AppModel::instance() || AppModel::instance()->orgId().isEmpty()) {
        setLoading(false);
        return;
    }
    start(loadNotices(), true);
}

void NotificationsInboxViewModel::loadMore()
{
    if (!m_hasMore || m_loadingMore || m_loading)
        return;
    start(loadNextPage());
}

QCoro::Task<> NotificationsInboxViewModel::loadNotices()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    setLoading(true);
    SupabaseClient &client = SupabaseClient::shared();
    try {
        // The unread count is that of the loaded notices: counting every unread one
        // would cost a read of the whole inbox on each opening.
        const QJsonArray rows = co_await client.selectJson(kTable, pageQuery(0));
        if (!self || !ticket)
            co_return;
        QList<Notice> items;
        items.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            items.append(Notice::fromJson(rows.at(i).toObject()));
        m_items = std::move(items);
        m_hasMore = rows.size() == kPageSize;
        emit pageChanged();
        setUnreadCount(loadedUnread());
        showItems();
        setErrorText({});
        setState(m_items.isEmpty() ? State::Empty : State::Ready);
        setLoading(false);
    } catch (...) {
        if (self && ticket)
            setLoading(false);
        throw;
    }
}

QCoro::Task<> NotificationsInboxViewModel::loadNextPage()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().join();
    m_loadingMore = true;
    emit pageChanged();
    try {
        const QJsonArray rows = co_await SupabaseClient::shared().selectJson(kTable, pageQuery(int(m_items.size())));
        if (!self)
            co_return;
        m_loadingMore = false;
        if (!ticket) {
            emit pageChanged();
            co_return;
        }
        QList<Notice> more;
        QSet<QString> known;
        for (const Notice &n : std::as_const(m_items))
            known.insert(n.id);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            Notice n = Notice::fromJson(rows.at(i).toObject());
            // A notice that arrived since the first page shifts the pages by one.
            if (!known.contains(n.id))
                more.append(std::move(n));
        }
        m_items.append(more);
        m_hasMore = rows.size() == kPageSize;
        emit pageChanged();
        setUnreadCount(loadedUnread());
        QList<Notice> shown;
        for (const Notice &n : std::as_const(more))
            if (!m_unreadOnly || n.isUnread())
                shown.append(n);
        m_visible.append(shown);
    } catch (...) {
        if (self) {
            m_loadingMore = false;
            emit pageChanged();
        }
        throw;
    }
}

void NotificationsInboxViewModel::tap(int row)
{
    if (row < 0 || row >= m_visible.count())
        return;
    const Notice notice = m_visible.rows().at(row);
    if (m_busyIds.contains(notice.id))
        return;
    emit navigate(notice.kind, notice.entity_type.value_or(QString()), notice.entity_id.value_or(QString()));
    if (notice.isUnread())
        markRead(notice.id, true);
}

void NotificationsInboxViewModel::markRead(const QString &id, bool read)
{
    start(writeRead(id, read));
}

QCoro::Task<> NotificationsInboxViewModel::writeRead(QString id, bool read)
{
    QPointer self(this);
    m_busyIds.insert(id);
    emit busyIdsChanged();
    const QJsonObject values = readValues(read);
    try {
        SupabaseClient::Query query;
        query.append({QStringLiteral("id"), QStringLiteral("eq.") + id});
        co_await SupabaseClient::shared().patch(kTable, query, values);
    } catch (...) {
        if (self) {
            m_busyIds.remove(id);
            emit busyIdsChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    for (const Notice &n : std::as_const(m_items)) {
        if (n.id != id)
            continue;
        if (n.isUnread() == read)
            setUnreadCount(qMax(0, m_unreadCount + (read ? -1 : 1)));
        Notice changedNotice = n;
        changedNotice.read_at = read ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt;
        replaceItem(changedNotice);
        break;
    }
    emit changed();
    m_busyIds.remove(id);
    emit busyIdsChanged();
}

void NotificationsInboxViewModel::markAllRead()
{
    if (m_unreadCount < 1 || m_markingAll)
        return;
    start(writeAllRead());
}

QCoro::Task<> NotificationsInboxViewModel::writeAllRead()
{
    QPointer self(this);
    m_markingAll = true;
    emit markingAllChanged();
    QJsonObject reply;
    try {
        // One call marks every unread notice of the organization, also those
        // beyond the loaded pages, in one statement on the backend.
        QJsonObject params;
        params.insert(QStringLiteral("p_org"), AppModel::instance() ? AppModel::instance()->orgId() : QString());
        reply = QJsonDocument::fromJson(
                    co_await SupabaseClient::shared().rpc(QStringLiteral("mark_notifications_read"), params))
                    .object();
    } catch (...) {
        if (self) {
            m_markingAll = false;
            emit markingAllChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    const qint64 marked = reply.value(QStringLiteral("marked")).toInteger();
    if (reply.value(QStringLiteral("left")).toInteger() > 0) {
        // Some stayed unread (a rule or lost access kept them): which of the
        // loaded notices are read now only the backend knows.
        std::exception_ptr reloadFailure;
        try {
            co_await loadNotices();
        } catch (...) {
            reloadFailure = std::current_exception();
        }
        if (!self)
            co_return;
        m_markingAll = false;
        emit markingAllChanged();
        if (marked > 0)
            emit changed();
        if (reloadFailure)
            std::rethrow_exception(reloadFailure);
        setErrorText(translated(
            QStringLiteral("Some notifications could not be marked read. You may no longer have access to them.")));
        co_return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (Notice &n : m_items)
        if (n.isUnread())
            n.read_at = now;
    setUnreadCount(0);
    showItems();
    emit changed();
    m_markingAll = false;
    emit markingAllChanged();
}

int NotificationsInboxViewModel::loadedUnread() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const Notice &n) { return n.isUnread(); }));
}

void NotificationsInboxViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void NotificationsInboxViewModel::setUnreadCount(int count)
{
    if (m_unreadCount == count)
        return;
    m_unreadCount = count;
    emit unreadCountChanged();
}

void NotificationsInboxViewModel::showItems()
{
    m_visible.setNow(QDateTime::currentDateTimeUtc(), Translator::shared().locale());
    if (!m_unreadOnly) {
        m_visible.setRows(m_items);
        return;
    }
    QList<Notice> unread;
    for (const Notice &n : std::as_const(m_items))
        if (n.isUnread())
            unread.append(n);
    m_visible.setRows(std::move(unread));
}

void NotificationsInboxViewModel::replaceItem(const Notice &notice)
{
    for (Notice &n : m_items)
        if (n.id == notice.id)
            n = notice;
    bool listed = false;
    for (const Notice &n : m_visible.rows())
        listed = listed || n.id == notice.id;
    if (listed)
        m_visible.update(notice, !m_unreadOnly || notice.isUnread());
    else if (!m_unreadOnly || notice.isUnread())
        showItems(); // an "Unread" mark under the unread filter brings the row back in its place
}
