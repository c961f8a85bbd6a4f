#include "PhysicalCountsViewModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QPointer>

using namespace Counts;

PhysicalCountsViewModel::PhysicalCountsViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &PhysicalCountsViewModel::contentChanged);
    if (AppModel *model = AppModel::instance()) {
        loads().setScope([model] { return model->cacheScope(); });
        connect(model, &AppModel::selectedFarmIdChanged, this, &PhysicalCountsViewModel::load);
        connect(model, &AppModel::permissionsChanged, this, &PhysicalCountsViewModel::contentChanged);
    }
    reloadOn(ChangeNotice::Counts | ChangeNotice::Farms, [this] { load(); });
}

void PhysicalCountsViewModel::load()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    start(loadAsync(), true);
}

QCoro::Task<> PhysicalCountsViewModel::loadAsync()
{
    AppModel *model = AppModel::instance();
    if (!model)
        co_return;
    const LoadGuard::Ticket ticket = loads().begin();
    const bool canReadReconciliation = model->canOnAnyFarm(QStringLiteral("reconciliation.read"));
    QList<CountSession> rows;
    std::exception_ptr failure;
    try {
        rows = co_await SupabaseClient::shared().select<CountSession>(
            kSessions, sessionsQuery(model->orgId(), model->farmScopeFilter()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (failure) {
        // What was shown stays; the error shows above it, or alone on a first load.
        setErrorText(UserFacingError::message(failure));
        m_loading = false;
        emit contentChanged();
        co_return;
    }
    QHash<QString, Extras> extras;
    if (!rows.isEmpty())
        extras = co_await loadExtras(rows, canReadReconciliation);
    if (!ticket)
        co_return;
    m_sessions = rows;
    m_extras = extras;
    m_loading = false;
    setErrorText({});
    emit contentChanged();
}

QCoro::Task<QHash<QString, Extras>> PhysicalCountsViewModel::loadExtras(QList<CountSession> sessions,
                                                                        bool canReadReconciliation)
{
    auto &client = SupabaseClient::shared();
    QStringList ids;
    for (const CountSession &s : sessions)
        ids.append(s.id);
    ExtrasInput input;
    input.canReadReconciliation = canReadReconciliation;
    try {
        input.entries = co_await client.select<EntryCount>(kEntries, entryCountsQuery(ids));
    } catch (...) {
        input.entries.reset();
    }
    if (canReadReconciliation) {
        try {
            input.recons = co_await client.select<Recon>(kReconciliations, reconciliationsQuery(ids));
            if (!input.recons.isEmpty()) {
                QStringList reconIds;
                for (const Recon &r : input.recons)
                    reconIds.append(r.id);
                input.discs = co_await client.select<Disc>(kDiscrepancies, discrepancyCountsQuery(reconIds));
            }
        } catch (...) {
            input.reconciliationFailed = true;
        }
    }
    co_return extrasFor(sessions, input);
}

QVariantList PhysicalCountsViewModel::sessionRows() const
{
    const AppModel *model = AppModel::instance();
    const bool canReadReconciliation = model && model->canOnAnyFarm(QStringLiteral("reconciliation.read"));
    QVariantList out;
    for (const CountSession &s : m_sessions) {
        const bool completed = s.status == kCompleted;
        QString progress;
        QString discrepancyText;
        QString discrepancyTone;
        bool couldNotCheck = false;
        const auto found = m_extras.constFind(s.id);
        if (found != m_extras.constEnd()) {
            const Extras &x = found.value();
            if (s.status == kInProgress && x.counted && x.total)
                progress = QString::number(*x.counted) + u'/' + QString::number(*x.total) + u' ' +
                           translated(QStringLiteral("spaces counted"));
            if (completed) {
                if (x.discrepanciesFailed && canReadReconciliation) {
                    couldNotCheck = true;
                    discrepancyText = translated(QStringLiteral("couldn't check"));
                    discrepancyTone = QStringLiteral("amber");
                } else if (x.discrepancies) {
                    const qint64 n = *x.discrepancies;
                    if (n == 0) {
                        discrepancyText = translated(QStringLiteral("no discrepancies"));
                        discrepancyTone = QStringLiteral("mora");
                    } else {
                        discrepancyText =
                            QString::number(n) + u' ' +
                            translated(n == 1 ? QStringLiteral("discrepancy") : QStringLiteral("discrepancies"));
                        discrepancyTone = QStringLiteral("red");
                    }
                }
            }
        }
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("title"), Counts::shownTitle(s)},
                               {QStringLiteral("status"), s.status},
                               {QStringLiteral("completed"), completed},
                               {QStringLiteral("progress"), progress},
                               {QStringLiteral("discrepancyText"), discrepancyText},
                               {QStringLiteral("discrepancyTone"), discrepancyTone},
                               {QStringLiteral("couldNotCheck"), couldNotCheck},
                               {QStringLiteral("startedText"), DateText::abbreviatedDateTime(s.started_at)}});
    }
    return out;
}

QString PhysicalCountsViewModel::farmName() const
{
    const AppModel *model = AppModel::instance();
    if (!model)
        return {};
    const auto farm = model->selectedFarm();
    return farm ? farm->name : QString();
}

bool PhysicalCountsViewModel::canStart() const
{
    return canInScope(QStringLiteral("counts.create"));
}
