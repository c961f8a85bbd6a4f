#pragma once

#include "ScreenModel.h"
#include "TaskListModel.h"
#include "models/AppTask.h"
#include "models/Location.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The organization's open tasks in the farm scope, "Assigned to me" or "All
// open"; status changes of general tasks; the task a notification named,
// brought into view; the short line a fulfilment hands back.
class TasksViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString focusTaskId READ focusTaskId WRITE setFocusTaskId NOTIFY focusTaskIdChanged)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(TaskListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString busyId READ busyId NOTIFY busyIdChanged)
    Q_PROPERTY(QString highlightedTaskId READ highlightedTaskId NOTIFY highlightedTaskIdChanged)
    Q_PROPERTY(bool missingFocusTask READ missingFocusTask NOTIFY missingFocusTaskChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY rightsChanged)

public:
    explicit TasksViewModel(QObject *parent = nullptr);

    QString focusTaskId() const { return m_focusTaskId; }
    void setFocusTaskId(const QString &id);
    QString scope() const { return m_scope; }
    void setScope(const QString &scope);
    TaskListModel *rows() { return &m_rows; }
    bool loading() const { return m_loading; }
    QString busyId() const { return m_busyId; }
    QString highlightedTaskId() const { return m_highlightedTaskId; }
    bool missingFocusTask() const { return m_missingFocusTask; }
    bool canCreate() const;

    // The screen came into view: with a task to bring into view, "All open";
    // then the load, then the task brought into view (whatever the load did).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void load();
    Q_INVOKABLE void setStatus(const QString &taskId, const QString &status);
    // A fulfilment succeeded with this line: shown for 5 s, and the list reloads.
    Q_INVOKABLE void fulfilled(const QString &line);
    // The inputs of the fulfilment sheet for a listed task.
    Q_INVOKABLE QVariantMap fulfilInputs(const QString &taskId) const;

    // For tests: the whole loaded list and the spaces, in order.
    const QList<AppTask> &tasks() const { return m_tasks; }
    const QList<Location> &locations() const { return m_locations; }

signals:
    void focusTaskIdChanged();
    void scopeChanged();
    void loadingChanged();
    void busyIdChanged();
    void highlightedTaskIdChanged();
    void missingFocusTaskChanged();
    void rightsChanged();
    // The view scrolls the row to the centre of the list.
    void scrollRequested(int row);
    void loadFinished();
    void statusChangeFinished();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> appearAsync();
    QCoro::Task<> focusOnLoadedTask();
    QCoro::Task<> runSetStatus(QString taskId, QString status);
    void applyVisible();
    void highlight(const QString &taskId);
    TaskRules::Context context() const;

    QString m_focusTaskId;
    QString m_scope = QStringLiteral("mine");
    TaskListModel m_rows;
    QList<AppTask> m_tasks;
    QList<Location> m_locations;
    bool m_loading = true;
    QString m_busyId;
    // Status changes that failed so far: a reload that began before the latest
    // one must not clear its message.
    int m_failedChanges = 0;
    QString m_highlightedTaskId;
    bool m_missingFocusTask = false;
};
