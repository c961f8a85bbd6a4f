#include "NotificationsInboxViewModel.h"

#include "backend/FilterText.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QPointer>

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
        // Both at once: the page and the count of every unread notice, also those beyond it.
        auto page = client.selectJson(kTable, pageQuery(0));
        SupabaseClient::Query unreadQuery;
        unreadQuery.append({QStringLiteral("organization_id"), orgFilter()});
        unreadQuery.append({QStringLiteral("read_at"), QStringLiteral("is.null")});
        auto unread = client.count(kTable, unreadQuery);
        const QJsonArray rows = co_await std::move(page);
        const qint64 unreadTotal = co_await std::move(unread);
        if (!self || !ticket)
            co_return;
        QList<Notice> items;
        items.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            items.append(Notice::fromJson(rows.at(i).toObject()));
        m_items = std::move(items);
        m_hasMore = rows.size() == kPageSize;
        emit pageChanged();
        setUnreadCount(int(qMin<qint64>(unreadTotal, std::numeric_limits<int>::max())));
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
    qint64 marked = 0;
    bool refused = false;
    try {
        // The backend refuses to change thousands of rows in one request, and a
        // busy inbox can hold that many unread notices: they are marked a slice
        // at a time, by id, each slice after the last id asked for, so a notice
        // the backend will not change is never asked for twice.
        SupabaseClient &client = SupabaseClient::shared();
        QString after;
        for (;;) {
            SupabaseClient::Query unread{{QStringLiteral("select"), QStringLiteral("id")},
                                         {QStringLiteral("organization_id"), orgFilter()},
                                         {QStringLiteral("read_at"), QStringLiteral("is.null")},
                                         {QStringLiteral("order"), QStringLiteral("id")},
                                         {QStringLiteral("limit"), QString::number(FilterText::kIdsPerRequest)}};
            if (!after.isEmpty())
                unread.append({QStringLiteral("id"), QStringLiteral("gt.") + after});
            const QJsonArray rows = co_await client.selectJson(kTable, unread);
            QStringList ids;
            for (const QJsonValue &row : rows)
                ids.append(row[QStringLiteral("id")].toString());
            if (ids.isEmpty())
                break;
            const SupabaseClient::Query slice{{QStringLiteral("id"), FilterText::inList(ids)},
                                              {QStringLiteral("read_at"), QStringLiteral("is.null")}};
            const qint64 changed = co_await client.patchCounted(kTable, slice, readValues(true));
            marked += changed;
            // A notice read elsewhere meanwhile (another device, a tap here) is
            // left alone by the write without being refused: only the notices
            // of the slice still unread were refused.
            bool sliceRefused = false;
            if (changed < ids.size()) {
                const qint64 stillUnread = co_await client.count(kTable, slice);
                sliceRefused = stillUnread > 0;
            }
            refused = refused || sliceRefused;
            // A slice of which nothing changed is refused as a whole: the rest
            // would be refused the same way.
            if ((changed < 1 && sliceRefused) || ids.size() < FilterText::kIdsPerRequest)
                break;
            after = ids.last();
        }
    } catch (...) {
        if (self) {
            m_markingAll = false;
            emit markingAllChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    if (refused) {
        // Which of the loaded notices are read now only the backend knows.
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
