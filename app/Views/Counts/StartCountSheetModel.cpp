#include "StartCountSheetModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "counts/CountRecords.h"
#include "farms/LocationSort.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QPointer>

StartCountSheetModel::StartCountSheetModel(QObject *parent) : ScreenModel(parent)
{
    // A spaces load answers for the farm it was started for only.
    loads().setScope([this] { return m_premisesId; });
    if (AppModel *model = AppModel::instance())
        connect(model, &AppModel::farmsChanged, this, &StartCountSheetModel::changed);
}

// A count is started on a farm where the person may start counts.
QVariantList StartCountSheetModel::farmOptions() const
{
    const AppModel *model = AppModel::instance();
    return model ? model->farmOptionsAllowing(QStringLiteral("counts.create")) : QVariantList();
}

bool StartCountSheetModel::showsFarms() const
{
    return farmOptions().size() >= 2;
}

void StartCountSheetModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    m_picked.clear();
    m_spaces.clear();
    emit changed();
    loadSpaces();
}

void StartCountSheetModel::setAllSpaces(bool all)
{
    if (all == m_allSpaces)
        return;
    m_allSpaces = all;
    emit changed();
}

void StartCountSheetModel::setNote(const QString &note)
{
    if (note == m_note)
        return;
    m_note = note;
    emit changed();
}

QVariantList StartCountSheetModel::spaceRows() const
{
    QVariantList out;
    for (const Location &space : m_spaces)
        out.append(QVariantMap{{QStringLiteral("id"), space.id},
                               {QStringLiteral("name"), space.name},
                               {QStringLiteral("picked"), m_picked.contains(space.id)}});
    return out;
}

bool StartCountSheetModel::canStart() const
{
    if (m_starting || m_premisesId.isEmpty())
        return false;
    if (m_allSpaces)
        return true;
    for (const Location &space : m_spaces)
        if (m_picked.contains(space.id))
            return true;
    return false;
}

void StartCountSheetModel::present(const QString &defaultPremisesId)
{
    m_allSpaces = true;
    m_picked.clear();
    m_note.clear();
    m_spaces.clear();
    m_spacesLoadFailed = false;
    m_loadingSpaces = false;
    clearError();
    // The farm asked for where the person may count there, else the first where they may.
    QString farm = defaultPremisesId;
    if (const AppModel *model = AppModel::instance()) {
        const QStringList allowed = model->farmsAllowing(QStringLiteral("counts.create"));
        if (!allowed.contains(farm))
            farm = allowed.value(0);
    }
    m_premisesId = farm;
    emit changed();
    loadSpaces();
}

void StartCountSheetModel::toggle(const QString &locationId)
{
    if (!m_picked.remove(locationId))
        m_picked.insert(locationId);
    emit changed();
}

void StartCountSheetModel::loadSpaces()
{
    start(loadSpacesAsync());
}

QCoro::Task<> StartCountSheetModel::loadSpacesAsync()
{
    const LoadGuard::Ticket ticket = loads().begin();
    if (m_premisesId.isEmpty()) {
        m_spaces.clear();
        m_spacesLoadFailed = false;
        m_loadingSpaces = false;
        emit changed();
        co_return;
    }
    const AppModel *model = AppModel::instance();
    const QString orgId = model ? model->orgId() : QString();
    m_loadingSpaces = true;
    m_spacesLoadFailed = false;
    emit changed();
    QList<Location> rows;
    bool failed = false;
    try {
        rows = co_await SupabaseClient::shared().select<Location>(Counts::kLocations,
                                                                  Counts::startSpacesQuery(orgId, m_premisesId));
    } catch (...) {
        failed = true;
    }
    // A load for an earlier farm (or overtaken by a newer one) leaves the list alone.
    if (!ticket)
        co_return;
    m_spaces = failed ? QList<Location>() : LocationSort::sortedByName(rows, [](const Location &l) { return l.name; });
    m_spacesLoadFailed = failed;
    m_loadingSpaces = false;
    emit changed();
}

void StartCountSheetModel::startCount()
{
    if (!canStart())
        return;
    start(startAsync());
}

QCoro::Task<> StartCountSheetModel::startAsync()
{
    QPointer<StartCountSheetModel> self(this);
    QStringList listed;
    for (const Location &space : m_spaces)
        listed.append(space.id);
    const QJsonObject params = Counts::startParams(m_premisesId, m_allSpaces, m_picked, listed, m_note);
    m_starting = true;
    clearError();
    emit changed();
    QByteArray reply;
    try {
        reply = co_await SupabaseClient::shared().rpc(Counts::kStartProcedure, params);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_starting = false;
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    // The count exists whatever the reply says: the sheet closes, and without a
    // readable id the list only reloads, so a second tap cannot start a second count.
    emit started(Counts::startedSessionId(reply).value_or(QString()));
    m_starting = false;
    emit changed();
}
