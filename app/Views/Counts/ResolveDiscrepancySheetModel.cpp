#include "ResolveDiscrepancySheetModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "counts/CountRecords.h"
#include "shell/AppModel.h"

#include <QPointer>

ResolveDiscrepancySheetModel::ResolveDiscrepancySheetModel(QObject *parent) : ScreenModel(parent) {}

void ResolveDiscrepancySheetModel::setDiscrepancyId(const QString &id)
{
    if (id == m_discrepancyId)
        return;
    m_discrepancyId = id;
    emit changed();
}

void ResolveDiscrepancySheetModel::setReason(const QString &reason)
{
    if (reason == m_reason)
        return;
    m_reason = reason;
    emit changed();
}

bool ResolveDiscrepancySheetModel::canResolve() const
{
    return !m_resolving && !m_discrepancyId.isEmpty() && !Counts::trimmedText(m_reason).isEmpty();
}

void ResolveDiscrepancySheetModel::reset(const QString &discrepancyId)
{
    m_discrepancyId = discrepancyId;
    m_reason.clear();
    clearError();
    emit changed();
}

void ResolveDiscrepancySheetModel::resolve()
{
    if (!canResolve())
        return;
    start(resolveAsync());
}

QCoro::Task<> ResolveDiscrepancySheetModel::resolveAsync()
{
    QPointer<ResolveDiscrepancySheetModel> self(this);
    m_resolving = true;
    clearError();
    emit changed();
    try {
        co_await SupabaseClient::shared().rpc(Counts::kResolveProcedure,
                                              Counts::resolveParams(m_discrepancyId, m_reason));
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_resolving = false;
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    emit resolved();
    if (AppModel *model = AppModel::instance())
        co_await model->refreshWidgetSnapshotsAsync();
    if (!self)
        co_return;
    m_resolving = false;
    emit changed();
    emit finished();
}
