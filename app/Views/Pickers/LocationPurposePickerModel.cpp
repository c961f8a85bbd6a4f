#include "LocationPurposePickerModel.h"

#include "backend/Decoding.h"
#include "farms/LocationSort.h"

#include <QJsonObject>

namespace {
QString nameOf(const Location &l)
{
    return l.name;
}

QVariantMap option(const QString &value, const QString &label, bool translate)
{
    return {
        {QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("translate"), translate}};
}

// Fixed choices: source texts, translated where they are shown.
const QString kChoose = QStringLiteral(QT_TR_NOOP("Choose…"));
} // namespace

LocationPurposePickerModel::LocationPurposePickerModel(QObject *parent) : QObject(parent) {}

bool LocationPurposePickerModel::serves(const Location &space, const QString &purpose)
{
    return !space.purposes || space.purposes->contains(purpose);
}

QList<Location> LocationPurposePickerModel::topLevel(const QList<Location> &locations)
{
    QList<Location> out;
    for (const Location &l : locations)
        if (!l.parent_id)
            out.append(l);
    return LocationSort::sortedByName(out, nameOf);
}

QList<Location> LocationPurposePickerModel::children(const QList<Location> &locations, const QString &parentId)
{
    QList<Location> out;
    for (const Location &l : locations)
        if (l.parent_id && *l.parent_id == parentId)
            out.append(l);
    return LocationSort::sortedByName(out, nameOf);
}

QList<Location> LocationPurposePickerModel::buildings(const QList<Location> &locations, const QString &purpose)
{
    QList<Location> out;
    for (const Location &top : topLevel(locations)) {
        bool offered = serves(top, purpose);
        if (!offered)
            for (const Location &child : children(locations, top.id))
                offered = offered || serves(child, purpose);
        if (offered)
            out.append(top);
    }
    return out;
}

QList<Location> LocationPurposePickerModel::spots(const QList<Location> &locations, const QString &buildingId,
                                                  const QString &purpose)
{
    QList<Location> out;
    for (const Location &child : children(locations, buildingId))
        if (serves(child, purpose))
            out.append(child);
    return out;
}

QString LocationPurposePickerModel::selectionForBuilding(const QList<Location> &locations, const QString &buildingId,
                                                         const QString &purpose)
{
    for (const Location &b : buildings(locations, purpose))
        if (b.id == buildingId)
            return serves(b, purpose) ? buildingId : QString();
    return {};
}

QVariantList LocationPurposePickerModel::locationsList() const
{
    QVariantList out;
    for (const Location &l : m_locations)
        out.append(l.toJson().toVariantMap());
    return out;
}

void LocationPurposePickerModel::setLocationsList(const QVariantList &list)
{
    QList<Location> locations;
    for (const QVariant &v : list) {
        try {
            locations.append(Location::fromJson(QJsonObject::fromVariantMap(v.toMap())));
        } catch (const DecodingError &e) {
            qWarning("Space picker: a space was left out: %s", qPrintable(e.description()));
        }
    }
    setLocations(locations);
}

void LocationPurposePickerModel::setLocations(const QList<Location> &locations)
{
    m_locations = locations;
    emit changed();
}

void LocationPurposePickerModel::setPurpose(const QString &purpose)
{
    if (purpose == m_purpose)
        return;
    m_purpose = purpose;
    emit changed();
}

void LocationPurposePickerModel::setNoneLabel(const QString &label)
{
    if (label == m_noneLabel)
        return;
    m_noneLabel = label;
    emit changed();
}

void LocationPurposePickerModel::setSelection(const QString &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit changed();
}

QVariantList LocationPurposePickerModel::buildingOptions() const
{
    QVariantList out;
    if (!m_noneLabel.isEmpty())
        out.append(option(QString(), m_noneLabel, true));
    else if (m_buildingId.isEmpty())
        out.append(option(QString(), kChoose, true));
    for (const Location &b : buildings(m_locations, m_purpose))
        out.append(option(b.id, b.name, false));
    return out;
}

QVariantList LocationPurposePickerModel::spotOptions() const
{
    QVariantList out;
    if (m_buildingId.isEmpty())
        return out;
    const QList<Location> offered = spots(m_locations, m_buildingId, m_purpose);
    if (offered.isEmpty())
        return out;
    if (selectionForBuilding(m_locations, m_buildingId, m_purpose) == m_buildingId)
        out.append(option(m_buildingId, QStringLiteral(QT_TR_NOOP("Whole building")), true));
    else
        out.append(option(QString(), kChoose, true));
    for (const Location &s : offered)
        out.append(option(s.id, s.name, false));
    return out;
}

bool LocationPurposePickerModel::spotsVisible() const
{
    return !m_buildingId.isEmpty() && !spots(m_locations, m_buildingId, m_purpose).isEmpty();
}

void LocationPurposePickerModel::chooseBuilding(const QString &id)
{
    if (id == m_buildingId)
        return;
    m_buildingId = id;
    m_selection = selectionForBuilding(m_locations, m_buildingId, m_purpose);
    emit changed();
    emit selectionEdited(m_selection);
}

void LocationPurposePickerModel::chooseSpot(const QString &value)
{
    if (value != m_selection) {
        m_selection = value;
        emit changed();
    }
    emit selectionEdited(value);
}

void LocationPurposePickerModel::reset()
{
    if (m_buildingId.isEmpty())
        return;
    m_buildingId.clear();
    emit changed();
}
