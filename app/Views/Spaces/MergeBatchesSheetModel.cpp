#include "MergeBatchesSheetModel.h"
#include "shell/DeviceSource.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "spaces/SpaceDetail.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {
} // namespace

MergeBatchesSheetModel::MergeBatchesSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &MergeBatchesSheetModel::changed);
}

void MergeBatchesSheetModel::setBatches(const QList<PlantBatch> &batches)
{
    m_batches = batches;
    // The surviving lot starts as the mergeable lot with most plants (the first of equals).
    if (m_primaryId.isEmpty()) {
        const QList<PlantBatch> mergeable = SpaceDetail::mergeableBatches(m_batches);
        const PlantBatch *best = nullptr;
        for (const PlantBatch &b : mergeable)
            if (!best || b.plant_count > best->plant_count)
                best = &b;
        if (best) {
            m_primaryId = best->id();
            m_selected.clear();
        }
    }
    emit changed();
}

QVariantList MergeBatchesSheetModel::batchesList() const
{
    QVariantList out;
    for (const PlantBatch &b : m_batches)
        out.append(b.toJson().toVariantMap());
    return out;
}

void MergeBatchesSheetModel::setBatchesList(const QVariantList &list)
{
    QList<PlantBatch> batches;
    for (const QVariant &v : list) {
        try {
            batches.append(PlantBatch::fromJson(QJsonObject::fromVariantMap(v.toMap())));
        } catch (const DecodingError &e) {
            qWarning("Merge: a lot was left out: %s", qPrintable(e.description()));
        }
    }
    setBatches(batches);
}

void MergeBatchesSheetModel::setPrimaryId(const QString &id)
{
    if (id == m_primaryId)
        return;
    m_primaryId = id;
    m_selected.clear();
    emit changed();
}

std::optional<PlantBatch> MergeBatchesSheetModel::primary() const
{
    if (m_primaryId.isEmpty())
        return std::nullopt;
    for (const PlantBatch &b : SpaceDetail::mergeableBatches(m_batches))
        if (b.id() == m_primaryId)
            return b;
    return std::nullopt;
}

QList<PlantBatch> MergeBatchesSheetModel::compatible() const
{
    const auto p = primary();
    QList<PlantBatch> out;
    if (!p)
        return out;
    const QString key = SpaceDetail::compatibilityKey(*p);
    for (const PlantBatch &b : m_batches)
        if (b.id() != p->id() && SpaceDetail::compatibilityKey(b) == key)
            out.append(b);
    return out;
}

QList<PlantBatch> MergeBatchesSheetModel::chosen() const
{
    QList<PlantBatch> out;
    for (const PlantBatch &b : compatible())
        if (m_selected.contains(b.id()))
            out.append(b);
    return out;
}

bool MergeBatchesSheetModel::valid() const
{
    return hasPrimary() && !m_selected.isEmpty();
}

QString MergeBatchesSheetModel::label(const PlantBatch &b) const
{
    return b.tagLabel().value_or(translated(QStringLiteral("Untagged"))) + QStringLiteral(" \u00b7 ") +
           SpaceDetail::plants(b.plant_count, [](const QString &s) { return translated(s); });
}

QVariantList MergeBatchesSheetModel::primaryChoices() const
{
    QVariantList out;
    for (const PlantBatch &b : SpaceDetail::mergeableBatches(m_batches))
        out.append(QVariantMap{{QStringLiteral("id"), b.id()}, {QStringLiteral("label"), label(b)}});
    return out;
}

QVariantList MergeBatchesSheetModel::compatibleRows() const
{
    QVariantList out;
    for (const PlantBatch &b : compatible())
        out.append(QVariantMap{{QStringLiteral("id"), b.id()},
                               {QStringLiteral("label"), label(b)},
                               {QStringLiteral("selected"), m_selected.contains(b.id())}});
    return out;
}

QString MergeBatchesSheetModel::primaryFooter() const
{
    const auto p = primary();
    if (!p)
        return {};
    QString text = translated(QStringLiteral("The other batches merge into this one.")) + u' ';
    if (p->cultivar_id && m_cultivarNames.contains(*p->cultivar_id))
        text += m_cultivarNames.value(*p->cultivar_id).toString() + QStringLiteral(" \u00b7 ");
    return text + translated(p->lifecycle_stage);
}

void MergeBatchesSheetModel::toggle(const QString &id)
{
    if (m_selected.contains(id))
        m_selected.remove(id);
    else
        m_selected.insert(id);
    emit changed();
}

QJsonObject MergeBatchesSheetModel::params() const
{
    const auto p = primary();
    if (!p)
        return {};
    QJsonArray groups{p->group_id};
    for (const PlantBatch &b : chosen())
        groups.append(b.group_id);
    QJsonObject params{{QStringLiteral("p_group_ids"), groups},
                       {QStringLiteral("p_location"), p->location_id.value_or(QString())},
                       {QStringLiteral("p_stage"), p->lifecycle_stage},
                       {QStringLiteral("p_primary_group"), p->group_id},
                       {QStringLiteral("p_source"), DeviceSource::name()}};
    const QString reason = m_reason.trimmed();
    if (!reason.isEmpty())
        params.insert(QStringLiteral("p_reason"), reason);
    return params;
}

QPair<qint64, qint64> MergeBatchesSheetModel::fallbackCounts() const
{
    const auto p = primary();
    if (!p)
        return {0, 0};
    qint64 plants = p->plant_count;
    const auto lots = chosen();
    for (const PlantBatch &b : lots)
        plants += b.plant_count;
    return {plants, lots.size() + 1};
}

void MergeBatchesSheetModel::submit()
{
    if (!busy() && valid())
        start(submitAsync());
}

QCoro::Task<> MergeBatchesSheetModel::submitAsync()
{
    const auto p = primary();
    if (!p || !p->location_id || m_selected.isEmpty())
        co_return;
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    const auto fallback = fallbackCounts();
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("merge_plant_batches"), params());
        if (!self)
            co_return;
        qint64 plants = fallback.first;
        qint64 lots = fallback.second;
        try {
            const QJsonObject o = QJsonDocument::fromJson(body).object();
            const qint64 answeredPlants = Decode::integer64(o, QStringLiteral("plant_count"));
            const qint64 answeredLots = Decode::integer64(o, QStringLiteral("batches_merged"));
            plants = answeredPlants;
            lots = answeredLots;
        } catch (const DecodingError &e) {
            qInfo("Merge: answer without counts (%s); reporting the merged lots' own counts",
                  qPrintable(e.description()));
        }
        emit merged(int(plants), int(lots));
        setBusy(false);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        setBusy(false);
    }
}
