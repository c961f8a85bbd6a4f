#pragma once

#include "HistoryText.h"
#include "ScreenModel.h"
#include "VariantRowsModel.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The organization's activity feed: fifty entries a page by farm, action and
// person, newest first, and the server-checked undo of reversible entries.
// Only the newest load applies: a filter change clears the list and makes every
// running load (first page or older page) stale.
class HistoryViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString farmFilter READ farmFilter WRITE setFarmFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString actorFilter READ actorFilter WRITE setActorFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString typeFilter READ typeFilter WRITE setTypeFilter NOTIFY filtersChanged)
    Q_PROPERTY(VariantRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY feedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY feedChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY feedChanged)
    Q_PROPERTY(QVariantList farmChoices READ farmChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList actionChoices READ actionChoices CONSTANT)
    Q_PROPERTY(QVariantList memberChoices READ memberChoices NOTIFY choicesChanged)
    Q_PROPERTY(bool showFarmFilter READ showFarmFilter NOTIFY choicesChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY blockedReasonChanged)
    // The undo sheet.
    Q_PROPERTY(bool undoOpen READ undoOpen NOTIFY undoChanged)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY undoChanged)
    Q_PROPERTY(QString undoConfirmLabel READ undoConfirmLabel NOTIFY undoChanged)
    Q_PROPERTY(bool previewBusy READ previewBusy NOTIFY undoChanged)
    Q_PROPERTY(bool undoBusy READ undoBusy NOTIFY undoChanged)
    // "checking", "ready" or "blocked".
    Q_PROPERTY(QString undoState READ undoState NOTIFY undoChanged)
    Q_PROPERTY(QStringList undoBullets READ undoBullets NOTIFY undoChanged)
    Q_PROPERTY(QString undoWarning READ undoWarning NOTIFY undoChanged)
    Q_PROPERTY(QString undoError READ undoError NOTIFY undoChanged)
    Q_PROPERTY(bool canConfirmUndo READ canConfirmUndo NOTIFY undoChanged)

public:
    explicit HistoryViewModel(QObject *parent = nullptr);

    QString farmFilter() const { return m_farmFilter; }
    QString actorFilter() const { return m_actorFilter; }
    QString typeFilter() const { return m_typeFilter; }
    void setFarmFilter(const QString &v);
    void setActorFilter(const QString &v);
    void setTypeFilter(const QString &v);
    VariantRowsModel *rows() { return &m_rows; }
    bool hasMore() const { return m_hasMore; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    QVariantList farmChoices() const;
    QVariantList actionChoices() const;
    QVariantList memberChoices() const;
    bool showFarmFilter() const;
    bool showFarmChip() const;
    QString blockedReason() const { return m_blockedReason; }
    bool undoOpen() const { return m_undoTarget.has_value(); }
    QString undoTitle() const;
    QString undoConfirmLabel() const;
    bool previewBusy() const { return m_previewBusy; }
    bool undoBusy() const { return m_undoBusy; }
    QString undoState() const;
    QStringList undoBullets() const;
    QString undoWarning() const;
    QString undoError() const { return m_undoError; }
    bool canConfirmUndo() const;

    const QList<HistoryEntry> &entries() const { return m_entries; }
    QString filterKey() const
    {
        return m_farmFilter + QLatin1Char('|') + m_actorFilter + QLatin1Char('|') + m_typeFilter;
    }

    // Each time the screen shows: seeds the farm filter once, reads the people, loads the feed.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void dismissFlash();
    Q_INVOKABLE void showBlocked(const QString &listKey);
    Q_INVOKABLE void clearBlocked();
    Q_INVOKABLE void openUndo(const QString &listKey);
    Q_INVOKABLE void confirmUndo();
    Q_INVOKABLE void closeUndo();

signals:
    void filtersChanged();
    void feedChanged();
    void choicesChanged();
    void blockedReasonChanged();
    void undoChanged();
    void loadFinished();
    void undoFinished();

private:
    void filtersMoved();
    QCoro::Task<> runReload();
    QCoro::Task<> runLoadMore();
    QCoro::Task<> runLoadMembers();
    QCoro::Task<> runPreview(HistoryEntry entry);
    QCoro::Task<> runUndo(HistoryEntry entry);
    QCoro::Task<HistoryPage> fetchPage(std::optional<QString> before);
    void publishRows();
    const HistoryEntry *entryByKey(const QString &listKey) const;

    QString m_farmFilter;
    QString m_actorFilter;
    QString m_typeFilter;
    bool m_didSeedFarmFilter = false;
    QList<HistoryEntry> m_entries;
    VariantRowsModel m_rows;
    bool m_hasMore = false;
    bool m_loading = true;
    bool m_loadingMore = false;
    QList<QPair<QString, QString>> m_members;
    QString m_blockedReason;
    std::optional<HistoryEntry> m_undoTarget;
    std::optional<UndoPreview> m_preview;
    bool m_previewBusy = false;
    bool m_undoBusy = false;
    QString m_undoError;
    quint64 m_previewSeq = 0;
};
