#include "NoticeListModel.h"

#include "i18n/Translator.h"
#include "push/NoticeText.h"
#include "shell/Formatting.h"

NoticeListModel::NoticeListModel(QObject *parent) : QAbstractListModel(parent)
{
    // Server-written texts are translated on first sight; the rows show them
    // again in the person's language once the translation arrives.
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {TitleRole, BodyRole});
    });
}

int NoticeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoticeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Notice &n = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return n.id;
    case KindRole:
        return n.kind;
    case TitleRole:
        return NoticeText::local(n.title, Translator::formatsFor(m_language), n.kind);
    case BodyRole:
        return n.body && !n.body->isEmpty() ? NoticeText::local(*n.body, Translator::formatsFor(m_language), n.kind)
                                            : QString();
    case UnreadRole:
        return n.isUnread();
    case TimeRole:
        return DueFormat::relativePhrase(n.created_at, m_now, Translator::formatsFor(m_language));
    case SymbolRole:
        return NotificationRules::symbol(n.kind);
    case TintRole:
        return NotificationRules::tint(n.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> NoticeListModel::roleNames() const
{
    return {{IdRole, "noticeId"},   {KindRole, "kind"},     {TitleRole, "title"},   {BodyRole, "body"},
            {UnreadRole, "unread"}, {TimeRole, "timeText"}, {SymbolRole, "symbol"}, {TintRole, "tint"}};
}

void NoticeListModel::setRows(QList<Notice> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit countChanged();
}

void NoticeListModel::append(const QList<Notice> &rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
    emit countChanged();
}

void NoticeListModel::update(const Notice &notice, bool keep)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id != notice.id)
            continue;
        if (!keep) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
            emit countChanged();
            return;
        }
        m_rows[i] = notice;
        emit dataChanged(index(i), index(i));
        return;
    }
}

void NoticeListModel::setNow(const QDateTime &now, const QString &language)
{
    m_now = now;
    m_language = language;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {TimeRole});
}
