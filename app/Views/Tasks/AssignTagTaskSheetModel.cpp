#include "AssignTagTaskSheetModel.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "tasks/TaskRules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <limits>

namespace {

// The number of tags a fulfilment used, when the reply says it plainly.
std::optional<qint64> tagsUsedOf(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto whole = [](const QJsonValue &v) -> std::optional<qint64> {
        if (!v.isDouble())
            return std::nullopt;
        return Decode::exactInteger(v.toDouble(), 0, std::numeric_limits<qint32>::max());
    };
    if (!whole(o.value(QStringLiteral("assigned"))))
        return std::nullopt;
    return whole(o.value(QStringLiteral("tags_used")));
}

} // namespace

AssignTagTaskSheetModel::AssignTagTaskSheetModel(QObject *parent) : ScreenModel(parent) {}

void AssignTagTaskSheetModel::setTaskId(const QString &id)
{
    if (id == m_taskId)
        return;
    m_taskId = id;
    emit inputsChanged();
}

void AssignTagTaskSheetModel::setTaskType(const QString &type)
{
    if (type == m_taskType)
        return;
    m_taskType = type;
    emit inputsChanged();
}

bool AssignTagTaskSheetModel::assignment() const
{
    return TaskRules::isAssignment(m_taskType);
}

void AssignTagTaskSheetModel::setTag(const QString &tag)
{
    if (tag == m_tag)
        return;
    m_tag = tag;
    emit tagChanged();
}

bool AssignTagTaskSheetModel::canSubmit() const
{
    return !m_submitting && !TaskRules::trimmedHorizontally(m_tag).isEmpty();
}

void AssignTagTaskSheetModel::submit()
{
    if (!canSubmit())
        return;
    m_submitting = true;
    emit submittingChanged();
    emit tagChanged();
    setErrorText({});
    const bool assigning = assignment();
    const QString code = TaskRules::trimmedHorizontally(m_tag).toUpper();
    QJsonObject params;
    params.insert(QStringLiteral("p_task"), m_taskId);
    params.insert(assigning ? QStringLiteral("p_start_tag") : QStringLiteral("p_next_tag"), code);
    start(runSubmit(assigning ? QStringLiteral("assign_tag_range") : QStringLiteral("fulfill_tag_request"), params,
                    assigning));
}

QCoro::Task<> AssignTagTaskSheetModel::runSubmit(QString procedure, QJsonObject params, bool assigning)
{
    QPointer<AssignTagTaskSheetModel> self(this);
    const auto t = [](const QString &text) { return translated(text); };
    QByteArray body;
    std::exception_ptr failure;
    try {
        body = co_await SupabaseClient::shared().rpc(procedure, params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_submitting = false;
    emit submittingChanged();
    emit tagChanged();
    if (failure) {
        setErrorText(TaskRules::fulfilErrorLine(UserFacingError::message(failure), t));
        co_return;
    }
    emit completed(TaskRules::confirmationLine(assigning, tagsUsedOf(body), t));
}
