#pragma once

#include "models/Cultivar.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The rules of the cultivar choice (CultivarPickerField.qml and
// CultivarPickerSheet.qml). The choice is one text owned by the presenting
// form: empty for no cultivar, kNew for a cultivar the form creates from a
// name it asks for itself, otherwise a cultivar id. Neither view talks to the
// backend.
class CultivarPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Cultivar rows as maps: id, name, category, is_active, premises_id.
    Q_PROPERTY(QVariantList cultivars READ cultivarsList WRITE setCultivarsList NOTIFY changed)
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY changed)
    // The text of the form's new-name field, only shown.
    Q_PROPERTY(QString newCultivarName READ newCultivarName WRITE setNewCultivarName NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // What the field shows for the current choice.
    Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY changed)
    // [{category, items: [{id, name, retired, selected}]}] for the sheet.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY changed)

public:
    static inline const QString kNew = QStringLiteral("__new__");

    struct Group
    {
        QString category;
        QList<Cultivar> items;
    };

    explicit CultivarPickerModel(QObject *parent = nullptr);

    // Active cultivars (is_active true or absent) and a retired one only while
    // it is the current choice, in the given order.
    static QList<Cultivar> selectable(const QList<Cultivar> &cultivars, const QString &selection);
    // Those whose name contains the search (trimmed of blanks), ignoring case.
    static QList<Cultivar> filtered(const QList<Cultivar> &selectable, const QString &search);
    // Grouped by trimmed category (`uncategorized` for none), groups and names
    // in code-point order (upper case before lower case), both stable.
    static QList<Group> grouped(const QList<Cultivar> &filtered, const QString &uncategorized);
    // The field's text for a choice; fixed texts are translated.
    static QString selectedLabel(const QList<Cultivar> &cultivars, const QString &selection,
                                 const QString &newCultivarName);

    QVariantList cultivarsList() const;
    void setCultivarsList(const QVariantList &list);
    void setCultivars(const QList<Cultivar> &cultivars);
    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    QString newCultivarName() const { return m_newCultivarName; }
    void setNewCultivarName(const QString &name);
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    QString selectedLabel() const;
    QVariantList sections() const;
    bool noMatches() const;

signals:
    void changed();

private:
    QList<Cultivar> m_cultivars;
    QString m_selection;
    QString m_newCultivarName;
    QString m_search;
};
