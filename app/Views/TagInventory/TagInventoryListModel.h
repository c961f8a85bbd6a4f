#pragma once

#include "models/TagInventory.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The tag inventory's rows that pass the screen's filters, as the list draws
// them: tag number, icon, status tint and chip, and the subtitle that says where
// an assigned tag sits and who issued or assigned it. The subtitle is built when
// a row is drawn, from the places and names the screen holds.
class TagInventoryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the tag inventory screen model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        UidRole,
        SymbolRole,
        TintRole,
        SubtitleRole,
        ChipTextRole,
    };

    using NameOf = std::function<QString(const std::optional<QString> &userId)>;

    explicit TagInventoryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    void setRows(QList<TagInventoryRow> rows);
    void setLocations(const QHash<QString, QString> &locationByTag);
    void setNameOf(NameOf nameOf) { m_nameOf = std::move(nameOf); }
    // Names or translations arrived: subtitles and chips are drawn again.
    void refreshTexts();
    const QList<TagInventoryRow> &rows() const { return m_rows; }

    // "available" mora, "assigned" slate, "damaged" and "missing" amber, anything else warmNeutral.
    static QString statusTint(const QString &status);
    // Kind label, then for an assigned tag its place and assigner, for an available
    // one "Ready to assign" and its issuer, joined by " · ".
    static QString rowSubtitle(const TagInventoryRow &row, const QHash<QString, QString> &locationByTag,
                               const NameOf &nameOf);

signals:
    void countChanged();

private:
    QList<TagInventoryRow> m_rows;
    QHash<QString, QString> m_locationByTag;
    NameOf m_nameOf;
};
