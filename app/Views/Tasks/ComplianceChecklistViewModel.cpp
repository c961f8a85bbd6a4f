#include "ComplianceChecklistViewModel.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"
#include "tasks/ChecklistRules.h"

#include <QPointer>
#include <QVariantMap>

namespace {
const QString kUpdate = QStringLiteral("compliance.update");
} // namespace

ComplianceChecklistViewModel::ComplianceChecklistViewModel(QObject *parent) : ScreenModel(parent)
{
    if (AppModel *model = AppModel::instance()) {
        connect(model, &AppModel::selectedFarmIdChanged, this, &ComplianceChecklistViewModel::rightsChanged);
        connect(model, &AppModel::permissionsChanged, this, &ComplianceChecklistViewModel::rightsChanged);
    }
    connect(&Translator::shared(), &Translator::revisionChanged, this, &ComplianceChecklistViewModel::contentChanged);
    // Its own ticks reload it themselves; queue entries written elsewhere move its counts.
    reloadOn(ChangeNotice::QueueRows, [this] { load(); });
}

void ComplianceChecklistViewModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    emit premisesIdChanged();
}

QString ComplianceChecklistViewModel::progressTint() const
{
    return ChecklistRules::progressTint(checklistDone(), checklistTotal());
}

double ComplianceChecklistViewModel::progressFraction() const
{
    return ChecklistRules::progressFraction(checklistDone(), checklistTotal());
}

QString ComplianceChecklistViewModel::nextDeadline() const
{
    if (!m_summary || !m_summary->next_due_at)
        return {};
    return DueFormat::relativePhrase(*m_summary->next_due_at, QDateTime::currentDateTime(),
                                     QLocale(Translator::shared().locale()));
}

QVariantList ComplianceChecklistViewModel::items() const
{
    const auto t = [](const QString &text) { return translated(text); };
    QVariantList out;
    for (const ChecklistItem &i : m_items) {
        out.append(QVariantMap{
            {QStringLiteral("templateKey"), i.template_key},
            {QStringLiteral("title"), t(i.title)},
            {QStringLiteral("description"), i.description && !i.description->isEmpty() ? t(*i.description) : QString()},
            {QStringLiteral("cadence"), ChecklistRules::metaLabel(i.cadence, t)},
            {QStringLiteral("cadenceSymbol"), ChecklistRules::cadenceSymbol(i.cadence)},
            {QStringLiteral("severity"),
             ChecklistRules::severityMarked(i.severity) ? ChecklistRules::metaLabel(i.severity, t) : QString()},
            {QStringLiteral("completed"), i.completed}});
    }
    return out;
}

bool ComplianceChecklistViewModel::canUpdate() const
{
    return canInScope(kUpdate);
}

QString ComplianceChecklistViewModel::tileTint(const QString &tile, qint64 count) const
{
    return ChecklistRules::tileTint(tile, count);
}

void ComplianceChecklistViewModel::load()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    if (m_premisesId.isEmpty()) {
        // No farm to prepare for: nothing to load, and nothing loading.
        m_loading = false;
        emit contentChanged();
        return;
    }
    start(runLoad());
}

QCoro::Task<> ComplianceChecklistViewModel::runLoad()
{
    QPointer<ComplianceChecklistViewModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    QJsonObject params;
    params.insert(QStringLiteral("p_premises"), m_premisesId);
    auto &client = SupabaseClient::shared();
    auto summaryCall = client.rpc(QStringLiteral("get_compliance_summary"), params);
    auto checklistCall = client.rpc(QStringLiteral("get_compliance_checklist"), params);
    QList<ComplianceSummary> summaries;
    QList<ChecklistItem> items;
    std::exception_ptr failure;
    try {
        const QByteArray summaryBody = co_await std::move(summaryCall);
        const QByteArray checklistBody = co_await std::move(checklistCall);
        summaries = Decode::rows<ComplianceSummary>(summaryBody);
        items = Decode::rows<ChecklistItem>(checklistBody);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest load started shows: a tick's reload is never undone by an older refresh.
    if (!ticket)
        co_return;
    if (failure) {
        setErrorText(UserFacingError::message(failure));
    } else {
        m_summary = summaries.isEmpty() ? std::nullopt : std::optional<ComplianceSummary>(summaries.first());
        m_items = items;
        setErrorText({});
    }
    m_loading = false;
    emit contentChanged();
    emit loadFinished();
}

void ComplianceChecklistViewModel::toggle(const QString &templateKey)
{
    if (!canUpdate() || !m_busyKey.isEmpty())
        return;
    for (const ChecklistItem &item : m_items) {
        if (item.template_key != templateKey)
            continue;
        m_busyKey = templateKey;
        emit busyKeyChanged();
        start(runToggle(item));
        return;
    }
}

QCoro::Task<> ComplianceChecklistViewModel::runToggle(ChecklistItem item)
{
    QPointer<ComplianceChecklistViewModel> self(this);
    QJsonObject params;
    params.insert(QStringLiteral("p_premises"), m_premisesId);
    params.insert(QStringLiteral("p_template_key"), item.template_key);
    params.insert(QStringLiteral("p_due_date"), item.due_date);
    params.insert(QStringLiteral("p_done"), !item.completed);
    std::exception_ptr failure;
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("set_checklist_item"), params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(UserFacingError::message(failure));
    else
        co_await runLoad();
    if (!self)
        co_return;
    m_busyKey.clear();
    emit busyKeyChanged();
    emit toggleFinished();
}
