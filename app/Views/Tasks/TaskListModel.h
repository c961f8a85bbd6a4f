#pragma once

#include "models/AppTask.h"
#include "tasks/TaskRules.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The task rows as the task list draws them: symbol and tint, title, the
// subtitle, due and actor lines, and the status control with its chip.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the task list's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TaskIdRole = Qt::UserRole + 1,
        TitleRole,
        ClosedRole,
        SymbolRole,
        TintRole,
        SubtitleRole,
        DueTextRole,
        DueToneRole,
        ActorLineRole,
        ControlRole,
        ChipTextRole,
        ChipToneRole,
        ChoicesRole,
    };

    explicit TaskListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // What the labels read (rights, names, today); asked on every refresh.
    void setContext(std::function<TaskRules::Context()> context);
    void setRows(const QList<AppTask> &rows);
    // One task changed in place, or left the list.
    void update(const AppTask &task);
    void remove(const QString &id);
    // Names, rights, translations or the day moved on: every label again.
    void refresh();
    int indexOf(const QString &id) const;
    const QList<AppTask> &rows() const { return m_rows; }

signals:
    void countChanged();

private:
    QList<AppTask> m_rows;
    std::function<TaskRules::Context()> m_contextOf;
    TaskRules::Context m_context;
};
