#pragma once

#include "NoticeListModel.h"
#include "ScreenModel.h"

#include <QSet>
#include <QStringList>

// The notification inbox: the signed-in person's notices, newest first, a page
// at a time; all or unread ones; marking one or all read; a tapped notice
// handed to the screen that opened the inbox (navigate) before its read mark
// is written. `changed` follows every successful read-state write.
class NotificationsInboxViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NoticeListModel *notices READ notices CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(QString unreadLabel READ unreadLabel NOTIFY unreadCountChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool markingAll READ markingAll NOTIFY markingAllChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pageChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY pageChanged)
    Q_PROPERTY(QStringList busyIds READ busyIds NOTIFY busyIdsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY filterChanged)

public:
    static constexpr int kPageSize = 100;

    explicit NotificationsInboxViewModel(QObject *parent = nullptr);

    NoticeListModel *notices() { return &m_visible; }
    QString filter() const { return m_unreadOnly ? QStringLiteral("unread") : QStringLiteral("all"); }
    void setFilter(const QString &filter);
    int unreadCount() const { return m_unreadCount; }
    QString unreadLabel() const;
    bool loading() const { return m_loading; }
    bool markingAll() const { return m_markingAll; }
    bool hasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_loadingMore; }
    QStringList busyIds() const { return QStringList(m_busyIds.begin(), m_busyIds.end()); }
    QString emptyTitle() const;
    const QList<Notice> &items() const { return m_items; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void loadMore();
    // A tap on the visible row `row`: navigate first, then the read mark of an unread notice.
    Q_INVOKABLE void tap(int row);
    Q_INVOKABLE void markRead(const QString &id, bool read);
    Q_INVOKABLE void markAllRead();

    QCoro::Task<> loadNotices();
    QCoro::Task<> loadNextPage();
    QCoro::Task<> writeRead(QString id, bool read);
    QCoro::Task<> writeAllRead();

signals:
    void filterChanged();
    void unreadCountChanged();
    void loadingChanged();
    void markingAllChanged();
    void pageChanged();
    void busyIdsChanged();
    void navigate(const QString &kind, const QString &entityType, const QString &entityId);
    void changed();

private:
    void setLoading(bool loading);
    void setUnreadCount(int count);
    int loadedUnread() const;
    void showItems();
    void replaceItem(const Notice &notice);

    NoticeListModel m_visible;
    QList<Notice> m_items;
    bool m_unreadOnly = false;
    int m_unreadCount = 0;
    bool m_loading = true;
    bool m_markingAll = false;
    bool m_hasMore = false;
    bool m_loadingMore = false;
    QSet<QString> m_busyIds;
};
