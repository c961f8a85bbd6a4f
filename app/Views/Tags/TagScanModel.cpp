#include "TagScanModel.h"

#include "TagArithmetic.h"
#include "backend/UserFacingError.h"
#include "shell/AppModel.h"
#include "tags/TagLookup.h"

#include <QPointer>

TagScanModel::TagScanModel(QObject *parent) : QObject(parent) {}

void TagScanModel::setManualTag(const QString &t)
{
    if (m_manualTag == t)
        return;
    m_manualTag = t;
    emit changed();
}

bool TagScanModel::canLookUp() const
{
    return !m_searching && !TagArithmetic::trimmedWhitespace(m_manualTag).isEmpty();
}

QString TagScanModel::chipLabel(const Plant &plant)
{
    if (plant.official_uid)
        return *plant.official_uid;
    if (plant.lot && plant.lot->official_uid)
        return *plant.lot->official_uid;
    return plant.id.left(8);
}

QVariantList TagScanModel::recentPlants() const
{
    QVariantList out;
    for (const Plant &p : m_recent)
        out.append(QVariantMap{{QStringLiteral("plantId"), p.id}, {QStringLiteral("label"), chipLabel(p)}});
    return out;
}

bool TagScanModel::showRecent() const
{
    return !m_recent.isEmpty() && !m_notFound && !m_lookupError && !m_searching;
}

void TagScanModel::lookUp()
{
    const QString code = TagArithmetic::trimmedWhitespaceAndLineBreaks(m_manualTag);
    if (code.isEmpty() || m_searching)
        return;
    m_searching = true;
    m_searchingFor = m_manualTag;
    m_notFound.reset();
    m_lookupError.reset();
    emit changed();
    run(code);
}

QCoro::Task<> TagScanModel::run(QString code)
{
    QPointer self(this);
    QString orgId = m_orgId;
    if (orgId.isEmpty())
        if (AppModel *app = AppModel::instance())
            orgId = app->orgId();
    std::optional<Plant> found;
    std::optional<QString> error;
    try {
        found = co_await TagLookup::findPlant(code, orgId);
    } catch (...) {
        error = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    m_searching = false;
    if (error) {
        m_lookupError = error;
    } else if (!found) {
        m_notFound = code;
    } else {
        m_recent.removeIf([&](const Plant &p) { return p.id == found->id; });
        m_recent.prepend(*found);
        while (m_recent.size() > kMaxRecent)
            m_recent.removeLast();
    }
    emit changed();
    if (found)
        emit plantFound(found->id);
}

void TagScanModel::reopen(const QString &plantId)
{
    emit plantFound(plantId);
}
