#include "CultivarPickerModel.h"

#include "backend/Decoding.h"
#include "i18n/Translator.h"
#include "shell/DecimalInput.h"

#include <QJsonObject>

#include <algorithm>

namespace {
// Code point by code point after canonical composition: case-sensitive.
bool ordinalLess(const QString &a, const QString &b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
} // namespace

CultivarPickerModel::CultivarPickerModel(QObject *parent) : QObject(parent)
{
    // "Uncategorized" and the fixed labels are translated here.
    connect(&Translator::shared(), &Translator::revisionChanged, this, &CultivarPickerModel::changed);
    connect(&Translator::shared(), &Translator::localeChanged, this, &CultivarPickerModel::changed);
}

QList<Cultivar> CultivarPickerModel::selectable(const QList<Cultivar> &cultivars, const QString &selection)
{
    QList<Cultivar> out;
    for (const Cultivar &c : cultivars)
        if (c.is_active.value_or(true) || c.id == selection)
            out.append(c);
    return out;
}

QList<Cultivar> CultivarPickerModel::filtered(const QList<Cultivar> &selectable, const QString &search)
{
    const QString needle = DecimalInput::trimHorizontal(search);
    if (needle.isEmpty())
        return selectable;
    QList<Cultivar> out;
    for (const Cultivar &c : selectable)
        if (c.name.contains(needle, Qt::CaseInsensitive))
            out.append(c);
    return out;
}

QList<CultivarPickerModel::Group> CultivarPickerModel::grouped(const QList<Cultivar> &filtered,
                                                               const QString &uncategorized)
{
    QList<Group> groups;
    for (const Cultivar &c : filtered) {
        QString key = DecimalInput::trimHorizontal(c.category.value_or(QString()));
        if (key.isEmpty())
            key = uncategorized;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.category == key; });
        if (it == groups.end())
            groups.append({key, {c}});
        else
            it->items.append(c);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group &a, const Group &b) { return ordinalLess(a.category, b.category); });
    for (Group &g : groups)
        std::stable_sort(g.items.begin(), g.items.end(),
                         [](const Cultivar &a, const Cultivar &b) { return ordinalLess(a.name, b.name); });
    return groups;
}

QString CultivarPickerModel::selectedLabel(const QList<Cultivar> &cultivars, const QString &selection,
                                           const QString &newCultivarName)
{
    if (selection == kNew) {
        const QString name = DecimalInput::trimHorizontal(newCultivarName);
        return name.isEmpty() ? translated(QStringLiteral("New cultivar")) : name;
    }
    if (!selection.isEmpty())
        for (const Cultivar &c : cultivars)
            if (c.id == selection)
                return c.name;
    return translated(QStringLiteral("Not specified"));
}

QVariantList CultivarPickerModel::cultivarsList() const
{
    QVariantList out;
    for (const Cultivar &c : m_cultivars)
        out.append(c.toJson().toVariantMap());
    return out;
}

void CultivarPickerModel::setCultivarsList(const QVariantList &list)
{
    QList<Cultivar> cultivars;
    for (const QVariant &v : list) {
        try {
            cultivars.append(Cultivar::fromJson(QJsonObject::fromVariantMap(v.toMap())));
        } catch (const DecodingError &e) {
            qWarning("Cultivar picker: a cultivar was left out: %s", qPrintable(e.description()));
        }
    }
    setCultivars(cultivars);
}

void CultivarPickerModel::setCultivars(const QList<Cultivar> &cultivars)
{
    m_cultivars = cultivars;
    emit changed();
}

void CultivarPickerModel::setSelection(const QString &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit changed();
}

void CultivarPickerModel::setNewCultivarName(const QString &name)
{
    if (name == m_newCultivarName)
        return;
    m_newCultivarName = name;
    emit changed();
}

void CultivarPickerModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit changed();
}

QString CultivarPickerModel::selectedLabel() const
{
    return selectedLabel(m_cultivars, m_selection, m_newCultivarName);
}

QVariantList CultivarPickerModel::sections() const
{
    QVariantList out;
    const auto groups =
        grouped(filtered(selectable(m_cultivars, m_selection), m_search), translated(QStringLiteral("Uncategorized")));
    for (const Group &g : groups) {
        QVariantList items;
        for (const Cultivar &c : g.items)
            items.append(QVariantMap{{QStringLiteral("id"), c.id},
                                     {QStringLiteral("name"), c.name},
                                     {QStringLiteral("retired"), c.is_active == false},
                                     {QStringLiteral("selected"), c.id == m_selection}});
        out.append(QVariantMap{{QStringLiteral("category"), g.category}, {QStringLiteral("items"), items}});
    }
    return out;
}

bool CultivarPickerModel::noMatches() const
{
    return filtered(selectable(m_cultivars, m_selection), m_search).isEmpty();
}
