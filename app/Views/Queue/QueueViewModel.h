#pragma once

#include "ScreenModel.h"
#include "VariantRowsModel.h"
#include "backend/SupabaseClient.h"
#include "models/QueueItem.h"

#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The Metrc queue tab: the organization's entry tasks by tab and event type in the
// farm scope, their counts, the row actions (enter, verify, the own-entry override,
// ignore), selection with the bulk actions, and the banner after each action.
class QueueViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString eventTypeFilter READ eventTypeFilter WRITE setEventTypeFilter NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)
    // The same rows for the list, each as `entry` under its `id`: a row that changes is
    // changed in place, and rows that come or go are inserted and removed, so the list
    // keeps its place.
    Q_PROPERTY(VariantRowsModel *rowModel READ rowModel CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY contentChanged)
    Q_PROPERTY(QVariantList eventTypeOptions READ eventTypeOptions NOTIFY contentChanged)
    Q_PROPERTY(QString filterMissLine READ filterMissLine NOTIFY contentChanged)
    Q_PROPERTY(QVariantList tabOptions READ tabOptions NOTIFY contentChanged)
    Q_PROPERTY(QString tabHint READ tabHint NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY contentChanged)
    Q_PROPERTY(QString submittedButtonText READ submittedButtonText NOTIFY contentChanged)
    Q_PROPERTY(QString awaitingLine READ awaitingLine NOTIFY contentChanged)
    // The person may verify their own entries with a documented override on the farms shown.
    Q_PROPERTY(bool canOverride READ canOverride NOTIFY contentChanged)
    Q_PROPERTY(QString overdueLine READ overdueLine NOTIFY contentChanged)
    Q_PROPERTY(bool showAllTypesOffered READ showAllTypesOffered NOTIFY contentChanged)
    Q_PROPERTY(int submittedCount READ submittedCount NOTIFY contentChanged)
    Q_PROPERTY(int yoursCount READ yoursCount NOTIFY contentChanged)
    Q_PROPERTY(int overdueCount READ overdueCount NOTIFY contentChanged)
    Q_PROPERTY(bool pinnedDeadline READ pinnedDeadline NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(QString busyId READ busyId NOTIFY contentChanged)
    // A row action the backend refused: the task (read again since) and what the
    // refusal said; refusalListed while that task's row is still in the list.
    Q_PROPERTY(QString refusalId READ refusalId NOTIFY contentChanged)
    Q_PROPERTY(QString refusalText READ refusalText NOTIFY contentChanged)
    Q_PROPERTY(bool refusalListed READ refusalListed NOTIFY contentChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY contentChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY contentChanged)
    Q_PROPERTY(int ignoreCount READ ignoreCount NOTIFY contentChanged)
    Q_PROPERTY(int enterCount READ enterCount NOTIFY contentChanged)
    Q_PROPERTY(QString enterHint READ enterHint NOTIFY contentChanged)
    Q_PROPERTY(bool canBulkSelect READ canBulkSelect NOTIFY contentChanged)
    Q_PROPERTY(bool allVisibleSelected READ allVisibleSelected NOTIFY contentChanged)
    Q_PROPERTY(bool bulkBusy READ bulkBusy NOTIFY contentChanged)
    Q_PROPERTY(QString bulkIgnoreMessage READ bulkIgnoreMessage NOTIFY contentChanged)
    Q_PROPERTY(QString overrideError READ overrideError NOTIFY overrideChanged)
    Q_PROPERTY(QString overrideTarget READ overrideTarget NOTIFY overrideChanged)

public:
    explicit QueueViewModel(QObject *parent = nullptr);

    // What a row offers, by the acting person's rights, who entered it and the tab.
    struct RowActions
    {
        bool ignore = false;
        bool enter = false;
        bool verify = false;
        bool verifyOverride = false;
        bool any = false;
    };
    static RowActions rowActions(const QueueItem &item, const QSet<QString> &permissions, const QString &userId,
                                 const QString &tab);
    static bool bulkIgnoreEligible(const QueueItem &item);
    // Whether the person may enter (or ignore) the row on its own farm.
    bool mayEnter(const QueueItem &item) const;
    static bool bulkEnterEligible(const QueueItem &item);
    // The override reason is acceptable with 10 or more visible characters once trimmed.
    static bool reasonAcceptable(const QString &reason);
    static QString trimmedReason(const QString &reason);
    // The query of a tab's rows; nothing for "yours" without either right.
    static std::optional<SupabaseClient::Query> tabQuery(const QString &tab, const QString &orgId,
                                                         const QSet<QString> &permissions, const QString &userId,
                                                         const std::optional<QPair<QString, QString>> &farmScope);
    static QString bulkEnteredMessage(int count, int skipped);
    static QString bulkIgnoredMessage(int count, int skipped);
    static QString segmentLabel(const QString &label, int count);

    QString tab() const { return m_tab; }
    void setTab(const QString &tab);
    QString eventTypeFilter() const { return m_eventTypeFilter; }
    void setEventTypeFilter(const QString &filter);
    bool loading() const { return m_loading; }
    QVariantList rows() const;
    VariantRowsModel *rowModel() { return &m_rowModel; }
    int itemCount() const { return int(m_items.size()); }
    QVariantList eventTypeOptions() const;
    QString filterMissLine() const;
    QVariantList tabOptions() const;
    QString tabHint() const;
    QString emptyTitle() const;
    QString emptyDescription() const;
    QString submittedButtonText() const;
    QString awaitingLine() const;
    bool canOverride() const { return canInScope(QStringLiteral("compliance.sod.override")); }
    QString overdueLine() const;
    bool showAllTypesOffered() const;
    int submittedCount() const { return m_submittedCount; }
    int yoursCount() const { return m_yoursCount; }
    int overdueCount() const { return m_overdueCount; }
    bool pinnedDeadline() const { return m_pinnedDeadline; }
    QVariantMap banner() const { return m_banner; }
    QString busyId() const { return m_busyId; }
    QString refusalId() const { return m_refusalId; }
    QString refusalText() const { return m_refusalText; }
    bool refusalListed() const;
    bool selecting() const { return m_selecting; }
    int selectedCount() const { return int(m_selection.size()); }
    int ignoreCount() const;
    int enterCount() const;
    QString enterHint() const;
    bool canBulkSelect() const;
    bool allVisibleSelected() const;
    bool bulkBusy() const { return m_bulkBusy; }
    QString bulkIgnoreMessage() const;
    QString overrideError() const { return m_overrideError; }
    QString overrideTarget() const { return m_overrideTarget; }

    QList<QueueItem> filteredItems() const;
    const QList<QueueItem> &items() const { return m_items; }
    QSet<QString> selection() const { return m_selection; }

    // The cached rows, then a load and the counts; a pending push opens its task first.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void load();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void mark(const QString &id, const QString &column);
    Q_INVOKABLE void ignore(const QString &id);
    Q_INVOKABLE void ignoreSelected();
    Q_INVOKABLE void markSelectedEntered();
    Q_INVOKABLE void openOverride(const QString &id);
    Q_INVOKABLE void closeOverride();
    Q_INVOKABLE void markVerifiedWithOverride(const QString &id, const QString &reason);
    Q_INVOKABLE bool reasonOk(const QString &reason) const { return reasonAcceptable(reason); }
    Q_INVOKABLE void toggleSelecting();
    Q_INVOKABLE void toggleSelected(const QString &id);
    Q_INVOKABLE void selectAllVisible();
    Q_INVOKABLE void dismissBanner();
    Q_INVOKABLE void dismissRefusal();
    Q_INVOKABLE void followBanner();
    Q_INVOKABLE QString summaryOf(const QString &id) const;

    QCoro::Task<> runLoad();
    QCoro::Task<> runCounts();

signals:
    void tabChanged();
    void contentChanged();
    void bannerChanged();
    void overrideChanged();
    // A task to open: from a push, or the detail asked for by the row.
    void openItem(const QString &id);

private:
    void hydrate();
    void consumePendingQueueItem();
    void presentBanner(const QString &message, const QString &targetTab = {}, const QString &targetLabel = {});
    void showConfirmation(const QString &column);
    std::optional<QueueItem> find(const QString &id) const;
    // Sends the write and learns how many tasks it changed; fewer than named is a failure.
    static QCoro::Task<> patchAll(QStringList ids, QJsonObject values);
    QCoro::Task<> afterWrite();
    QCoro::Task<> runMark(QString id, QString column);
    QCoro::Task<> runIgnore(QString id);
    // One row's write, then the list read again; false when it was refused (said by the row).
    QCoro::Task<bool> runRowWrite(QString id, QJsonObject values);
    QCoro::Task<> runBulk(bool enter);
    QCoro::Task<> runOverride(QString id, QString reason);
    void detach(QCoro::Task<> task);

    QList<QueueItem> m_items;
    QString m_tab = QStringLiteral("open");
    QString m_eventTypeFilter;
    bool m_loading = true;
    QString m_busyId;
    QString m_refusalId;
    QString m_refusalText;
    bool m_pinnedDeadline = false;
    int m_submittedCount = 0;
    int m_yoursCount = 0;
    int m_overdueCount = 0;
    QVariantMap m_banner;
    QTimer m_bannerTimer;
    QString m_overrideTarget;
    QString m_overrideError;
    bool m_selecting = false;
    QSet<QString> m_selection;
    bool m_bulkBusy = false;
    VariantRowsModel m_rowModel{{QStringLiteral("entry"), QStringLiteral("id")}, QStringLiteral("id")};
};
