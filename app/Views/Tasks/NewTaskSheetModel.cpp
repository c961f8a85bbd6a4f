#include "NewTaskSheetModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "tasks/TaskRules.h"

#include <QJsonArray>
#include <QPointer>

namespace {

// The organization's active spaces, in name order: the form offers those of the chosen farm.
SupabaseClient::Query activeSpacesQuery(const QString &org)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,premises_id")},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + org},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

} // namespace

NewTaskSheetModel::NewTaskSheetModel(QObject *parent) : ScreenModel(parent)
{
    if (AppModel *model = AppModel::instance())
        connect(model, &AppModel::farmsChanged, this, &NewTaskSheetModel::farmsChanged);
}

void NewTaskSheetModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit formChanged();
}

void NewTaskSheetModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    // Another farm: the space choice returns to the whole farm.
    m_locationId.clear();
    emit formChanged();
    emit locationsChanged();
}

void NewTaskSheetModel::setLocationId(const QString &id)
{
    if (id == m_locationId)
        return;
    m_locationId = id;
    emit formChanged();
}

void NewTaskSheetModel::setAssignToMe(bool on)
{
    if (on == m_assignToMe)
        return;
    m_assignToMe = on;
    emit formChanged();
}

void NewTaskSheetModel::setHasDue(bool on)
{
    if (on == m_hasDue)
        return;
    m_hasDue = on;
    emit formChanged();
}

QString NewTaskSheetModel::dueDay() const
{
    return m_dueDay.toString(QStringLiteral("yyyy-MM-dd"));
}

void NewTaskSheetModel::setDueDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid() || date == m_dueDay)
        return;
    m_dueDay = date;
    emit formChanged();
}

// A task is added on a farm where the person may add tasks.
QVariantList NewTaskSheetModel::farms() const
{
    const AppModel *model = AppModel::instance();
    return model ? model->farmOptionsAllowing(QStringLiteral("tasks.create")) : QVariantList();
}

QVariantList NewTaskSheetModel::farmLocations() const
{
    QVariantList out;
    for (const Location &l : m_locations)
        if (l.premises_id == m_premisesId)
            out.append(QVariantMap{{QStringLiteral("value"), l.id}, {QStringLiteral("label"), l.name}});
    return out;
}

bool NewTaskSheetModel::canSave() const
{
    return TaskRules::canCreate(m_title, m_premisesId);
}

void NewTaskSheetModel::begin()
{
    const AppModel *model = AppModel::instance();
    // The farm the app shows where the person may add tasks there, else the first where they may.
    QString farm;
    if (model) {
        const QStringList allowed = model->farmsAllowing(QStringLiteral("tasks.create"));
        farm = allowed.contains(model->selectedFarmId()) ? model->selectedFarmId() : allowed.value(0);
    }
    setPremisesId(farm);
    loadLocations();
}

void NewTaskSheetModel::loadLocations()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    m_locationsLoadFailed = false;
    emit locationsChanged();
    start(runLoadLocations());
}

QCoro::Task<> NewTaskSheetModel::runLoadLocations()
{
    QPointer<NewTaskSheetModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const QString org = AppModel::instance()->orgId();
    try {
        const QList<Location> spaces =
            co_await SupabaseClient::shared().select<Location>(QStringLiteral("locations"), activeSpacesQuery(org));
        if (!ticket)
            co_return;
        m_locations = spaces;
    } catch (...) {
        if (!ticket)
            co_return;
        // Only the row with "Retry" tells of it; the form stays usable for the whole farm.
        m_locationsLoadFailed = true;
    }
    emit locationsChanged();
}

void NewTaskSheetModel::save()
{
    if (m_saving || !canSave())
        return;
    m_saving = true;
    emit savingChanged();
    start(runSave());
}

QCoro::Task<> NewTaskSheetModel::runSave()
{
    QPointer<NewTaskSheetModel> self(this);
    const AppModel *model = AppModel::instance();
    TaskRules::NewTask task;
    task.orgId = model ? model->orgId() : QString();
    task.userId = model ? model->userId() : QString();
    task.premisesId = m_premisesId;
    task.title = m_title;
    task.locationId = m_locationId;
    task.assignToMe = m_assignToMe;
    if (m_hasDue)
        task.dueDay = m_dueDay;
    std::exception_ptr failure;
    try {
        QJsonArray rows;
        rows.append(TaskRules::newTaskRow(task, QDateTime::currentDateTimeUtc()));
        co_await SupabaseClient::shared().insert(QStringLiteral("tasks"), rows, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(UserFacingError::message(failure));
    else
        emit saved();
    m_saving = false;
    emit savingChanged();
}
