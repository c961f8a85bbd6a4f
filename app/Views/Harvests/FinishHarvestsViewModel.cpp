#include "FinishHarvestsViewModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "harvests/HarvestRecords.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QPointer>

namespace {
using HarvestRecords::kHarvests;
using HarvestRecords::kPremises;
const QString kUpdate = QStringLiteral("harvests.update");

std::optional<QPair<QString, QString>> farmFilter(const QString &scopedPremisesId)
{
    if (!scopedPremisesId.isEmpty())
        return QPair<QString, QString>(QStringLiteral("premises_id"), QStringLiteral("eq.") + scopedPremisesId);
    AppModel *model = AppModel::instance();
    return model ? model->farmScopeFilter() : std::nullopt;
}
} // namespace

FinishHarvestsViewModel::FinishHarvestsViewModel(QObject *parent) : ScreenModel(parent)
{
    if (AppModel *model = AppModel::instance()) {
        connect(model, &AppModel::selectedFarmIdChanged, this, &FinishHarvestsViewModel::load);
        // Each row offers finishing by its own farm's grants.
        connect(model, &AppModel::permissionsChanged, this, &FinishHarvestsViewModel::load);
    }
    reloadOn(ChangeNotice::Harvests, [this] { load(); });
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] { m_rows.refreshTexts(); });
}

void FinishHarvestsViewModel::setScopedPremisesId(const QString &id)
{
    if (id == m_scopedPremisesId)
        return;
    m_scopedPremisesId = id;
    emit scopeChanged();
}

void FinishHarvestsViewModel::load()
{
    // Nothing to load before a session with an organization exists.
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    start(runLoad(), true);
}

QVariantMap FinishHarvestsViewModel::harvest(const QString &id) const
{
    for (const HarvestBatch &h : m_rows.rows())
        if (h.id == id)
            return {{QStringLiteral("id"), h.id}, {QStringLiteral("batchName"), h.batch_name}};
    return {};
}

QCoro::Task<> FinishHarvestsViewModel::runLoad()
{
    QPointer<FinishHarvestsViewModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    AppModel *model = AppModel::instance();
    const QString org = model ? model->orgId() : QString();
    const QString farmAtStart = model ? model->selectedFarmId() : QString();
    const bool scoped = !m_scopedPremisesId.isEmpty();
    const auto farm = farmFilter(m_scopedPremisesId);
    auto &client = SupabaseClient::shared();
    // Readiness is part of the query, so the row limit counts ready harvests only.
    auto harvests = client.select<HarvestBatch>(kHarvests, HarvestRecords::readyToFinishQuery(org, farm));
    auto farms = client.select<Premises>(kPremises, HarvestRecords::farmsQuery(org));
    QList<HarvestBatch> rows;
    QList<Premises> farmRows;
    std::exception_ptr failure;
    try {
        rows = co_await std::move(harvests);
        farmRows = co_await std::move(farms);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (!scoped && model && model->selectedFarmId() != farmAtStart)
        co_return;
    apply(failure, rows, farmRows);
}

void FinishHarvestsViewModel::apply(std::exception_ptr failure, const QList<HarvestBatch> &rows,
                                    const QList<Premises> &farms)
{
    if (failure) {
        setErrorText(UserFacingError::message(failure));
    } else {
        QHash<QString, QString> names;
        for (const Premises &p : farms)
            names.insert(p.id, p.name);
        QList<HarvestBatch> ready;
        for (const HarvestBatch &h : rows)
            if (HarvestRecords::canFinish(h.status, h.selected_wet_weight_g.has_value()))
                ready.append(h);
        m_rows.setRows(ready, names, [](const QString &farmId) { return can(kUpdate, farmId); });
        setErrorText({});
    }
    m_loading = false;
    emit contentChanged();
    emit loadFinished();
}
