#include "PlantDiagnosisHistoryViewModel.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QLocale>
#include <QPointer>

namespace {
const char *const kSeverities[] = {"healthy", "low", "moderate", "high", "critical"};
}

PlantDiagnosisHistoryViewModel::PlantDiagnosisHistoryViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit changed();
        emit optionsChanged();
    });
    reloadOn(ChangeNotice::Plants, [this] { load(); });
}

QList<std::pair<QString, QString>> PlantDiagnosisHistoryViewModel::query(const QString &orgId, const QString &plantId,
                                                                         const QString &premisesId)
{
    QList<std::pair<QString, QString>> q{{QStringLiteral("select"), PlantDiagnosisRecord::kColumns},
                                         {QStringLiteral("organization_id"), QStringLiteral("eq.") + orgId},
                                         {QStringLiteral("order"), QStringLiteral("created_at.desc")},
                                         {QStringLiteral("limit"), QStringLiteral("50")}};
    if (!plantId.isEmpty())
        q.append({QStringLiteral("plant_id"), QStringLiteral("eq.") + plantId});
    else if (!premisesId.isEmpty())
        q.append({QStringLiteral("premises_id"), QStringLiteral("eq.") + premisesId});
    return q;
}

std::optional<QDateTime> PlantDiagnosisHistoryViewModel::createdAt(const QString &text)
{
    for (const auto format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid() && (text.contains(u'T') || text.contains(u' ')))
            return dt;
    }
    return std::nullopt;
}

void PlantDiagnosisHistoryViewModel::load()
{
    start(read(), true);
}

QCoro::Task<> PlantDiagnosisHistoryViewModel::read()
{
    QPointer self(this);
    const AppModel *app = AppModel::instance();
    const auto items = query(app ? app->orgId() : QString(), m_plantId, m_premisesId);
    SupabaseClient::Query q;
    for (const auto &[k, v] : items)
        q.append({k, v});
    QString failure;
    QJsonArray rows;
    QList<PlantDiagnosisRecord> records;
    try {
        rows = co_await SupabaseClient::shared().selectJson(QStringLiteral("plant_diagnoses"), q);
        records = Decode::rows<PlantDiagnosisRecord>(rows);
    } catch (...) {
        failure = UserFacingError::localizedDescription(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        m_records = records;
        m_rows.clear();
        for (const QJsonValue &v : rows)
            m_rows.append(v.toObject());
    }
    m_error = failure;
    m_loading = false;
    emit changed();
}

void PlantDiagnosisHistoryViewModel::setSeverityFilter(const QString &severity)
{
    if (m_filter == severity)
        return;
    m_filter = severity;
    emit changed();
}

QVariantList PlantDiagnosisHistoryViewModel::severityOptions() const
{
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("All severities")},
                                 {QStringLiteral("translate"), true}}};
    for (const char *s : kSeverities)
        out.append(QVariantMap{{QStringLiteral("value"), QString::fromLatin1(s)},
                               {QStringLiteral("label"), DiagnosisStyle::labelForm(QString::fromLatin1(s))},
                               {QStringLiteral("translate"), true}});
    return out;
}

QVariantList PlantDiagnosisHistoryViewModel::visibleRecords() const
{
    QVariantList out;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const PlantDiagnosisRecord &r = m_records.at(i);
        if (!m_filter.isEmpty() && r.severity != m_filter)
            continue;
        const bool severityChip = r.isComplete() && r.severity;
        QString detail;
        bool detailIsError = false;
        if (r.summary && !r.summary->isEmpty()) {
            detail = Translator::shared().reviewed(*r.summary);
        } else if (r.isFailed()) {
            detail = r.error ? Translator::shared().reviewed(*r.error) : translated(QStringLiteral("Analysis failed"));
            detailIsError = true;
        }
        const std::optional<QDateTime> when = r.created_at ? createdAt(*r.created_at) : std::nullopt;
        out.append(QVariantMap{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("row"), m_rows.at(i).toVariantMap()},
            {QStringLiteral("tint"), DiagnosisStyle::severityTint(r.severity)},
            {QStringLiteral("symbol"), DiagnosisStyle::severitySymbol(r.severity)},
            {QStringLiteral("severityChip"), bool(severityChip)},
            // A check's status agrees with "the check" ("Failed": "Fallida"), a severity stands alone.
            {QStringLiteral("chip"),
             severityChip ? translated(DiagnosisStyle::labelForm(*r.severity))
                          : Translator::shared().t(DiagnosisStyle::labelForm(r.status), QStringLiteral("plant check"))},
            {QStringLiteral("date"), when ? DateText::abbreviatedDateTime(*when) : QString()},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("detailIsError"), detailIsError}});
    }
    return out;
}
