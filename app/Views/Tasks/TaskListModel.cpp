#include "TaskListModel.h"

#include <QVariantMap>

TaskListModel::TaskListModel(QObject *parent) : QAbstractListModel(parent) {}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AppTask &task = m_rows.at(index.row());
    const TaskRules::Context &c = m_context;
    switch (role) {
    case TaskIdRole:
        return task.id;
    case TitleRole:
        return task.title;
    case ClosedRole:
        return task.isClosed();
    case SymbolRole:
        return TaskRules::symbol(task);
    case TintRole:
        return TaskRules::tint(task, c.today);
    case SubtitleRole:
        return TaskRules::subtitle(task, c).value_or(QString());
    case DueTextRole: {
        const auto due = TaskRules::dueLabel(task, c);
        return due ? due->text : QString();
    }
    case DueToneRole: {
        const auto due = TaskRules::dueLabel(task, c);
        return due ? due->tone : QString();
    }
    case ActorLineRole:
        return TaskRules::actorLine(task, c).value_or(QString());
    case ControlRole:
        switch (TaskRules::statusControl(task, c.permissionsFor(task.premises_id))) {
        case TaskRules::StatusControl::FulfilChip:
            return QStringLiteral("fulfil");
        case TaskRules::StatusControl::StatusMenu:
            return QStringLiteral("menu");
        case TaskRules::StatusControl::ReadOnlyChip:
            return QStringLiteral("chip");
        }
        return QString();
    case ChipTextRole:
        return TaskRules::statusControl(task, c.permissionsFor(task.premises_id)) ==
                       TaskRules::StatusControl::FulfilChip
                   ? TaskRules::fulfilChipText(task, c.t)
                   : TaskRules::statusChipText(task.status, c.t);
    case ChipToneRole:
        return TaskRules::statusControl(task, c.permissionsFor(task.premises_id)) ==
                       TaskRules::StatusControl::FulfilChip
                   ? QStringLiteral("mora")
                   : TaskRules::statusTint(task.status);
    case ChoicesRole:
        return TaskRules::statusChoices(task.status);
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {{TaskIdRole, "taskId"},   {TitleRole, "title"},       {ClosedRole, "closed"},
            {SymbolRole, "symbol"},   {TintRole, "tint"},         {SubtitleRole, "subtitle"},
            {DueTextRole, "dueText"}, {DueToneRole, "dueTone"},   {ActorLineRole, "actorLine"},
            {ControlRole, "control"}, {ChipTextRole, "chipText"}, {ChipToneRole, "chipTone"},
            {ChoicesRole, "choices"}};
}

void TaskListModel::setContext(std::function<TaskRules::Context()> context)
{
    m_contextOf = std::move(context);
    if (m_contextOf)
        m_context = m_contextOf();
}

void TaskListModel::setRows(const QList<AppTask> &rows)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = rows;
    if (m_contextOf)
        m_context = m_contextOf();
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void TaskListModel::update(const AppTask &task)
{
    const int row = indexOf(task.id);
    if (row < 0)
        return;
    m_rows[row] = task;
    emit dataChanged(index(row), index(row));
}

void TaskListModel::remove(const QString &id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void TaskListModel::refresh()
{
    if (m_contextOf)
        m_context = m_contextOf();
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int TaskListModel::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return int(i);
    return -1;
}
