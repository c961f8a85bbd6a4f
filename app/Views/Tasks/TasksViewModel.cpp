#include "TasksViewModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString kTasks = QStringLiteral("tasks");
constexpr int kHighlightMs = 2500;
constexpr int kFlashMs = 5000;

SupabaseClient::Query taskListQuery(const AppModel *model)
{
    SupabaseClient::Query query{{QStringLiteral("select"), AppTask::selectColumns()},
                                {QStringLiteral("organization_id"), QStringLiteral("eq.") + model->orgId()},
                                {QStringLiteral("status"), QStringLiteral("in.(open,in_progress)")},
                                {QStringLiteral("order"), QStringLiteral("due_date.asc.nullslast,created_at.desc")},
                                {QStringLiteral("limit"), QStringLiteral("300")}};
    if (const auto farm = model->farmScopeFilter())
        query.append(*farm);
    return query;
}

SupabaseClient::Query spacesQuery(const QString &org)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,premises_id")},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + org}};
}

SupabaseClient::Query oneTaskQuery(const QString &id, const QString &org)
{
    return {{QStringLiteral("select"), AppTask::selectColumns()},
            {QStringLiteral("id"), QStringLiteral("eq.") + id},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + org}};
}

SupabaseClient::Query byIdQuery(const QString &id)
{
    return {{QStringLiteral("id"), QStringLiteral("eq.") + id}};
}

QStringList actorIdsOf(const QList<AppTask> &tasks)
{
    QStringList ids;
    for (const AppTask &t : tasks)
        ids += t.actorIds();
    return ids;
}

} // namespace

TasksViewModel::TasksViewModel(QObject *parent) : ScreenModel(parent)
{
    m_rows.setContext([this] { return context(); });
    // A load applies only while it is the newest one and the farm scope it read is still the app's.
    loads().setScope([] { return AppModel::instance() ? AppModel::instance()->selectedFarmId() : QString(); });
    if (AppModel *model = AppModel::instance()) {
        connect(model, &AppModel::selectedFarmIdChanged, this, &TasksViewModel::load);
        connect(model, &AppModel::selectedFarmIdChanged, this, &TasksViewModel::rightsChanged);
        connect(model, &AppModel::memberNamesChanged, this, [this] { m_rows.refresh(); });
        connect(model, &AppModel::farmsChanged, this, [this] { m_rows.refresh(); });
        connect(model, &AppModel::actingSessionChanged, this, [this] { applyVisible(); });
        connect(model, &AppModel::permissionsChanged, this, [this] {
            m_rows.refresh();
            emit rightsChanged();
        });
    }
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] { m_rows.refresh(); });
    reloadOn(ChangeNotice::Tasks, [this] { load(); });
}

void TasksViewModel::setFocusTaskId(const QString &id)
{
    if (id == m_focusTaskId)
        return;
    m_focusTaskId = id;
    emit focusTaskIdChanged();
}

void TasksViewModel::setScope(const QString &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    emit scopeChanged();
    applyVisible();
}

bool TasksViewModel::canCreate() const
{
    return canInScope(QStringLiteral("tasks.create"));
}

TaskRules::Context TasksViewModel::context() const
{
    TaskRules::Context c;
    c.t = [](const QString &text) { return translated(text); };
    c.today = QDate::currentDate();
    c.locale = QLocale(Translator::shared().locale());
    if (const AppModel *model = AppModel::instance()) {
        c.permissions = model->permissionList();
        c.permissionsOn = [model](const QString &farmId) {
            const QSet<QString> keys = model->permissionsOn(farmId);
            return QStringList(keys.cbegin(), keys.cend());
        };
        c.userId = model->userId();
        for (const Premises &farm : model->farms())
            c.farmNames.insert(farm.id, farm.name);
        c.memberName = [model](const QString &id) -> std::optional<QString> {
            const QString name = model->memberName(id);
            return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        };
    }
    for (const Location &l : m_locations)
        c.locationNames.insert(l.id, l.name);
    return c;
}

void TasksViewModel::applyVisible()
{
    const QString me = AppModel::instance() ? AppModel::instance()->userId() : QString();
    QList<AppTask> visible;
    for (const AppTask &t : m_tasks)
        if (m_scope != QLatin1String("mine") || (t.assigned_to && *t.assigned_to == me))
            visible.append(t);
    m_rows.setRows(visible);
}

void TasksViewModel::appear()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    start(appearAsync());
}

QCoro::Task<> TasksViewModel::appearAsync()
{
    QPointer<TasksViewModel> self(this);
    if (!m_focusTaskId.isEmpty())
        setScope(QStringLiteral("all"));
    co_await runLoad();
    if (!self)
        co_return;
    co_await focusOnLoadedTask();
}

void TasksViewModel::load()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    start(runLoad());
}

QCoro::Task<> TasksViewModel::runLoad()
{
    QPointer<TasksViewModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const int failedChangesBefore = m_failedChanges;
    AppModel *model = AppModel::instance();
    auto &client = SupabaseClient::shared();
    // Both reads start at once; the tasks are awaited first.
    auto taskRead = client.select<AppTask>(kTasks, taskListQuery(model));
    auto spaceRead = client.select<Location>(QStringLiteral("locations"), spacesQuery(model->orgId()));
    QList<AppTask> tasks;
    QList<Location> spaces;
    std::exception_ptr failure;
    try {
        tasks = co_await std::move(taskRead);
        spaces = co_await std::move(spaceRead);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer load, or another farm in scope: this one changes nothing.
    if (!ticket)
        co_return;
    if (failure) {
        setErrorText(UserFacingError::message(failure));
    } else {
        m_tasks = tasks;
        m_locations = spaces;
        if (m_failedChanges == failedChangesBefore)
            setErrorText({});
        applyVisible();
        co_await model->resolveNamesAsync(actorIdsOf(tasks));
        if (!self)
            co_return;
    }
    if (m_loading) {
        m_loading = false;
        emit loadingChanged();
    }
    emit loadFinished();
}

QCoro::Task<> TasksViewModel::focusOnLoadedTask()
{
    QPointer<TasksViewModel> self(this);
    const QString id = m_focusTaskId;
    if (id.isEmpty())
        co_return;
    for (const AppTask &t : m_tasks) {
        if (t.id == id) {
            highlight(id);
            co_return;
        }
    }
    AppModel *model = AppModel::instance();
    QList<AppTask> found;
    try {
        found = co_await SupabaseClient::shared().select<AppTask>(kTasks, oneTaskQuery(id, model->orgId()));
    } catch (...) {
        found.clear();
    }
    if (!self)
        co_return;
    if (found.isEmpty()) {
        m_missingFocusTask = true;
        emit missingFocusTaskChanged();
        co_return;
    }
    m_tasks.prepend(found.first());
    applyVisible();
    co_await model->resolveNamesAsync(found.first().actorIds());
    if (self)
        highlight(id);
}

void TasksViewModel::highlight(const QString &taskId)
{
    const int row = m_rows.indexOf(taskId);
    if (row >= 0)
        emit scrollRequested(row);
    m_highlightedTaskId = taskId;
    emit highlightedTaskIdChanged();
    // A newer highlight keeps its own time.
    QTimer::singleShot(kHighlightMs, this, [this, taskId] {
        if (m_highlightedTaskId != taskId)
            return;
        m_highlightedTaskId.clear();
        emit highlightedTaskIdChanged();
    });
}

void TasksViewModel::setStatus(const QString &taskId, const QString &status)
{
    if (!m_busyId.isEmpty())
        return;
    m_busyId = taskId;
    emit busyIdChanged();
    start(runSetStatus(taskId, status));
}

QCoro::Task<> TasksViewModel::runSetStatus(QString taskId, QString status)
{
    QPointer<TasksViewModel> self(this);
    AppModel *model = AppModel::instance();
    const QJsonObject values =
        TaskRules::statusPatch(status, model ? model->userId() : QString(), QDateTime::currentDateTimeUtc());
    std::exception_ptr failure;
    qint64 changed = 0;
    try {
        changed = co_await SupabaseClient::shared().patchCounted(kTasks, byIdQuery(taskId), values);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        ++m_failedChanges;
        setErrorText(UserFacingError::message(failure));
    } else if (changed != 1) {
        // A filter that matched nothing answers without an error: that is no change.
        ++m_failedChanges;
        setErrorText(translated(QStringLiteral("That task could not be changed. It may have been closed or removed.")));
    } else {
        for (qsizetype i = 0; i < m_tasks.size(); ++i) {
            if (m_tasks.at(i).id != taskId)
                continue;
            AppTask task = m_tasks.at(i);
            task.status = status;
            if (task.isClosed()) {
                m_tasks.removeAt(i);
                m_rows.remove(taskId);
            } else {
                m_tasks[i] = task;
                m_rows.update(task);
            }
            break;
        }
    }
    m_busyId.clear();
    emit busyIdChanged();
    emit statusChangeFinished();
}

void TasksViewModel::fulfilled(const QString &line)
{
    showFlash(line, std::chrono::milliseconds(kFlashMs));
    load();
}

QVariantMap TasksViewModel::fulfilInputs(const QString &taskId) const
{
    for (const AppTask &t : m_tasks) {
        if (t.id != taskId)
            continue;
        return {{QStringLiteral("taskId"), t.id},
                {QStringLiteral("taskType"), t.task_type},
                {QStringLiteral("taskTitle"), t.title},
                {QStringLiteral("premisesId"), t.premises_id},
                {QStringLiteral("locationId"), t.location_id.value_or(QString())},
                {QStringLiteral("note"), t.details && t.details->note ? *t.details->note : QString()}};
    }
    return {};
}
