#include "TagInventoryListModel.h"

#include "i18n/Translator.h"

namespace {

QString tr_(const QString &text)
{
    return Translator::shared().t(text);
}

} // namespace

TagInventoryListModel::TagInventoryListModel(QObject *parent) : QAbstractListModel(parent) {}

int TagInventoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TagInventoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const TagInventoryRow &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case UidRole:
        return row.uid;
    case SymbolRole:
        return row.tag_type == QLatin1String("package") ? QStringLiteral("shippingbox.fill")
                                                        : QStringLiteral("tag.fill");
    case TintRole:
        return statusTint(row.status);
    case SubtitleRole:
        return rowSubtitle(row, m_locationByTag, m_nameOf);
    case ChipTextRole:
        return tr_(QString(row.status).replace(QLatin1Char('_'), QLatin1Char(' ')));
    default:
        return {};
    }
}

QHash<int, QByteArray> TagInventoryListModel::roleNames() const
{
    return {{IdRole, "id"},     {UidRole, "uid"},           {SymbolRole, "symbol"},
            {TintRole, "tint"}, {SubtitleRole, "subtitle"}, {ChipTextRole, "chipText"}};
}

void TagInventoryListModel::setRows(QList<TagInventoryRow> rows)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void TagInventoryListModel::setLocations(const QHash<QString, QString> &locationByTag)
{
    if (locationByTag == m_locationByTag)
        return;
    m_locationByTag = locationByTag;
    refreshTexts();
}

void TagInventoryListModel::refreshTexts()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SubtitleRole, ChipTextRole});
}

QString TagInventoryListModel::statusTint(const QString &status)
{
    if (status == QLatin1String("available"))
        return QStringLiteral("mora");
    if (status == QLatin1String("assigned"))
        return QStringLiteral("slate");
    if (status == QLatin1String("damaged") || status == QLatin1String("missing"))
        return QStringLiteral("amber");
    return QStringLiteral("warmNeutral");
}

QString TagInventoryListModel::rowSubtitle(const TagInventoryRow &row, const QHash<QString, QString> &locationByTag,
                                           const NameOf &nameOf)
{
    QStringList parts{row.tag_type == QLatin1String("package") ? tr_(QStringLiteral("Package tag"))
                                                               : tr_(QStringLiteral("Plant tag"))};
    const auto named = [&](const std::optional<QString> &id) { return nameOf ? nameOf(id) : QString(); };
    if (row.status == QLatin1String("assigned")) {
        const QString place = locationByTag.value(row.uid);
        if (!place.isEmpty())
            parts.append(place);
        else if (row.assigned_entity_type && !row.assigned_entity_type->isEmpty())
            parts.append(tr_(QString(*row.assigned_entity_type).replace(QLatin1Char('_'), QLatin1Char(' '))));
        else
            parts.append(tr_(QStringLiteral("In use")));
        const QString by = named(row.assigned_by);
        if (!by.isEmpty())
            parts.append(Translator::fill(tr_(QStringLiteral("by {0}")), {by}));
    } else if (row.status == QLatin1String("available")) {
        parts.append(tr_(QStringLiteral("Ready to assign")));
        const QString by = named(row.issued_by);
        if (!by.isEmpty())
            parts.append(Translator::fill(tr_(QStringLiteral("issued by {0}")), {by}));
    }
    return parts.join(QStringLiteral(" · "));
}
