#include "HarvestDetailViewModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "harvests/HarvestRecords.h"
#include "i18n/Translator.h"
#include "models/ReadableLabel.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QLocale>
#include <QPointer>

#include <cmath>

using namespace HarvestRecords;

namespace {

QString eq(const QString &value)
{
    return QStringLiteral("eq.") + value;
}

// 72.46 reads 72.5, 72 reads 72.
QString oneDecimal(double value)
{
    const double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == std::floor(rounded))
        return NumberFormat::whole(qint64(rounded));
    return NumberFormat::fixed(rounded, 1);
}

QString dueTone(DueFormat::Tone tone)
{
    switch (tone) {
    case DueFormat::Tone::Overdue:
        return QStringLiteral("overdue");
    case DueFormat::Tone::Soon:
        return QStringLiteral("soon");
    case DueFormat::Tone::Later:
        break;
    }
    return QStringLiteral("later");
}

using Query = SupabaseClient::Query;

// The reads of one harvest's screen, built outside the coroutines that send them.
Query harvestQuery(const QString &id)
{
    return {{QStringLiteral("select"),
             QStringLiteral("id,batch_name,status,premises_id,harvest_location_id,initiated_at,source_plant_count,"
                            "waste_weight_g,dry_weight_g,selected_wet_weight_g,selected_measurement_id,notes")},
            {QStringLiteral("id"), eq(id)}};
}

Query measurementsQuery(const QString &id)
{
    return {{QStringLiteral("select"),
             QStringLiteral("id,kind,is_estimate,total_weight_g,sampled_plant_count,scale_used,measured_at,notes")},
            {QStringLiteral("harvest_id"), eq(id)},
            {QStringLiteral("order"), QStringLiteral("measured_at.desc")}};
}

Query queueQuery(const QString &id)
{
    return {{QStringLiteral("select"), QStringLiteral("id,event_type,status,premises_id,metrc_due_at,"
                                                      "manually_entered_at,verified_at,missing_fields,payload")},
            {QStringLiteral("source_entity_type"), QStringLiteral("eq.harvest_batches")},
            {QStringLiteral("source_entity_id"), eq(id)},
            {QStringLiteral("order"), QStringLiteral("created_at.desc")}};
}

Query nameQuery(const QString &id)
{
    return {{QStringLiteral("select"), QStringLiteral("name")}, {QStringLiteral("id"), eq(id)}};
}

Query dryingQuery(const QString &id)
{
    return {{QStringLiteral("select"), QStringLiteral("id,location_id,started_at,humidity_pct,temperature_f,status")},
            {QStringLiteral("harvest_id"), eq(id)},
            {QStringLiteral("status"), QStringLiteral("not.in.(removed,packaged)")},
            {QStringLiteral("order"), QStringLiteral("started_at.desc")},
            {QStringLiteral("limit"), QStringLiteral("1")}};
}

Query boxesQuery(const QString &id)
{
    return {{QStringLiteral("select"), QStringLiteral("id,box_number,metrc_tag,packed_at,notes,weight_g")},
            {QStringLiteral("harvest_id"), eq(id)},
            {QStringLiteral("order"), QStringLiteral("box_number.asc")}};
}

QJsonObject selectParams(const QString &harvestId, const QString &measurementId)
{
    return {{QStringLiteral("p_harvest"), harvestId}, {QStringLiteral("p_measurement"), measurementId}};
}

using HarvestRecords::kHarvests;
const QString kMeasurements = QStringLiteral("harvest_measurements");
const QString kQueue = QStringLiteral("metrc_submission_queue");
using HarvestRecords::kPlacements;
using HarvestRecords::kPremises;
const QString kBoxes = QStringLiteral("harvest_boxes");
using HarvestRecords::kLocations;
const QString kSelectProcedure = QStringLiteral("select_wet_weight_for_metrc");

} // namespace

HarvestDetailViewModel::HarvestDetailViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &HarvestDetailViewModel::contentChanged, this, &ScreenModel::capabilitiesChanged);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &HarvestDetailViewModel::contentChanged);
    reloadOn(ChangeNotice::Harvests | ChangeNotice::Spaces | ChangeNotice::QueueRows | ChangeNotice::Tags, [this] {
        if (!m_harvestId.isEmpty())
            load();
    });
}

void HarvestDetailViewModel::setHarvestId(const QString &id)
{
    if (id == m_harvestId)
        return;
    m_harvestId = id;
    emit harvestIdChanged();
}

void HarvestDetailViewModel::load()
{
    // Nothing to load before a session with an organization exists.
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn)
        return;
    start(runLoad(), true);
}

QCoro::Task<> HarvestDetailViewModel::runLoad()
{
    QPointer<HarvestDetailViewModel> self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const QString id = m_harvestId;
    auto &client = SupabaseClient::shared();
    // A load that a newer one overtook, or that outlived the screen, applies nothing.
    QList<Batch> found;
    std::exception_ptr failure;
    try {
        found = co_await client.select<Batch>(kHarvests, harvestQuery(id));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (failure) {
        loadFailed(failure);
        co_return;
    }
    if (found.isEmpty()) {
        notFound();
        co_return;
    }
    const Batch batch = found.first();

    // Five reads at once, awaited in this order; the first failure ends the load.
    auto measurements = client.select<Measurement>(kMeasurements, measurementsQuery(id));
    auto queue = client.select<QueueItem>(kQueue, queueQuery(id));
    auto farm = client.select<NameRow>(kPremises, nameQuery(batch.premises_id));
    auto drying = client.select<DryingRow>(kPlacements, dryingQuery(id));
    auto boxes = client.select<HarvestBox>(kBoxes, boxesQuery(id));

    QList<Measurement> measurementRows;
    QList<QueueItem> queueRows;
    QList<NameRow> farmRows;
    QList<DryingRow> dryingRows;
    QList<HarvestBox> boxRows;
    try {
        measurementRows = co_await std::move(measurements);
        queueRows = co_await std::move(queue);
        farmRows = co_await std::move(farm);
        dryingRows = co_await std::move(drying);
        boxRows = co_await std::move(boxes);
    } catch (...) {
        // The reads not awaited finish on their own; their results are dropped.
        failure = std::current_exception();
    }
    if (!ticket)
        co_return;
    if (failure) {
        loadFailed(failure);
        co_return;
    }

    std::optional<QString> spaceId = batch.harvest_location_id;
    if (!dryingRows.isEmpty() && dryingRows.first().location_id)
        spaceId = dryingRows.first().location_id;
    QString spaceName;
    if (spaceId) {
        QList<NameRow> names;
        try {
            names = co_await client.select<NameRow>(kLocations, nameQuery(*spaceId));
        } catch (...) {
            // A space that cannot be named leaves its row out.
        }
        if (!ticket)
            co_return;
        if (!names.isEmpty())
            spaceName = names.first().name;
    }
    apply(batch, measurementRows, queueRows, farmRows, dryingRows, boxRows, spaceName);
}

void HarvestDetailViewModel::notFound()
{
    setErrorText(translated(QStringLiteral("Harvest not found.")));
    m_loading = false;
    emit contentChanged();
    emit loadFinished();
}

void HarvestDetailViewModel::apply(const Batch &batch, const QList<Measurement> &measurements,
                                   const QList<QueueItem> &queue, const QList<NameRow> &farm,
                                   const QList<DryingRow> &drying, const QList<HarvestBox> &boxes,
                                   const QString &spaceName)
{
    m_batch = batch;
    m_measurements = measurements;
    m_queue = queue;
    m_farmName = farm.isEmpty() ? QString() : farm.first().name;
    m_drying = drying.isEmpty() ? std::nullopt : std::optional<DryingRow>(drying.first());
    m_boxes = boxes;
    m_locationName = spaceName;
    m_loading = false;
    setErrorText({});
    emit contentChanged();
    emit loadFinished();
}

void HarvestDetailViewModel::loadFailed(std::exception_ptr failure)
{
    setErrorText(UserFacingError::message(failure));
    m_loading = false;
    emit contentChanged();
    emit loadFinished();
}

QVariantMap HarvestDetailViewModel::batchMap() const
{
    // Every key is there even before the batch has loaded: a binding that reads
    // a field while the page is torn down or reset gets an empty value, never
    // undefined.
    static const Batch none;
    const Batch &b = m_batch ? *m_batch : none;
    QVariantMap m{
        {QStringLiteral("id"), b.id},
        {QStringLiteral("batchName"), b.batch_name},
        {QStringLiteral("status"), b.status},
        {QStringLiteral("statusLabel"), translated(readableLabel(b.status))},
        {QStringLiteral("premisesId"), b.premises_id},
        {QStringLiteral("plantCount"), b.source_plant_count ? QVariant(*b.source_plant_count) : QVariant()},
        {QStringLiteral("hasWaste"), b.waste_weight_g.has_value()},
        {QStringLiteral("wasteGrams"), b.waste_weight_g ? QVariant(*b.waste_weight_g) : QVariant()},
        {QStringLiteral("hasDry"), b.dry_weight_g.has_value()},
        {QStringLiteral("dryGrams"), b.dry_weight_g ? QVariant(*b.dry_weight_g) : QVariant()},
        {QStringLiteral("hasSelectedWeight"), b.selected_wet_weight_g.has_value()},
        {QStringLiteral("selectedGrams"), b.selected_wet_weight_g.value_or(0.0)},
        {QStringLiteral("selectedMeasurementId"), b.selected_measurement_id.value_or(QString())},
        {QStringLiteral("notes"), b.notes.value_or(QString())},
        {QStringLiteral("hasNotes"), b.notes && !b.notes->isEmpty()},
        {QStringLiteral("harvestedText"), b.initiated_at ? DateText::abbreviatedDateTime(*b.initiated_at) : QString()},
        {QStringLiteral("closed"), isClosed(b.status)},
        {QStringLiteral("canFinish"), canFinish(b.status, b.selected_wet_weight_g.has_value())},
        // Metrc makes packages only from a harvest that is not finished.
        {QStringLiteral("canPack"), b.status != QLatin1String("finished") && b.status != QLatin1String("cancelled")},
        {QStringLiteral("finished"), b.status == QLatin1String("finished")},
        {QStringLiteral("cancelled"), b.status == QLatin1String("cancelled")}};
    return m;
}

QString HarvestDetailViewModel::measurementSubtitle(const Measurement &m)
{
    QStringList pieces{translated(readableLabel(m.kind))};
    if (m.sampled_plant_count)
        pieces.append(QString::number(*m.sampled_plant_count) + u' ' + translated(QStringLiteral("sampled")));
    if (m.scale_used && !m.scale_used->isEmpty())
        pieces.append(*m.scale_used);
    if (m.measured_at)
        pieces.append(DateText::abbreviatedDateTime(*m.measured_at));
    return pieces.join(QStringLiteral(" \u00B7 "));
}

QVariantList HarvestDetailViewModel::measurementRows() const
{
    QVariantList rows;
    const QString selected = m_batch ? m_batch->selected_measurement_id.value_or(QString()) : QString();
    for (const Measurement &m : m_measurements)
        rows.append(QVariantMap{{QStringLiteral("id"), m.id},
                                {QStringLiteral("grams"), m.total_weight_g.value_or(0.0)},
                                {QStringLiteral("isEstimate"), m.is_estimate},
                                {QStringLiteral("subtitle"), measurementSubtitle(m)},
                                {QStringLiteral("isSelected"), !selected.isEmpty() && selected == m.id}});
    return rows;
}

QVariantList HarvestDetailViewModel::queueRows() const
{
    QVariantList rows;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QueueItem &q : m_queue) {
        // A verified or withdrawn entry is done: how late it would be says nothing any more.
        const bool due =
            q.metrc_due_at.has_value() && !q.verified_at && !QueueItem::closedStatuses().contains(q.status);
        QVariantMap row{{QStringLiteral("id"), q.id},
                        {QStringLiteral("eventLabel"), translated(readableLabel(q.event_type))},
                        {QStringLiteral("statusLabel"), translated(readableLabel(q.status))},
                        {QStringLiteral("hasDue"), due}};
        if (due) {
            const DueFormat::Label due = DueFormat::label(*q.metrc_due_at, now, translated);
            row.insert(QStringLiteral("dueText"), due.text);
            row.insert(QStringLiteral("dueTone"), dueTone(due.tone));
        }
        rows.append(row);
    }
    return rows;
}

QVariantMap HarvestDetailViewModel::dryingMap() const
{
    if (!m_drying)
        return {};
    const DryingRow &d = *m_drying;
    QVariantMap m{{QStringLiteral("id"), d.id},
                  {QStringLiteral("statusLabel"), translated(readableLabel(d.status))},
                  {QStringLiteral("locationId"), d.location_id.value_or(QString())},
                  {QStringLiteral("hasStarted"), d.started_at.has_value()},
                  {QStringLiteral("hasTemperature"), d.temperature_f.has_value()},
                  {QStringLiteral("hasHumidity"), d.humidity_pct.has_value()}};
    if (d.started_at) {
        m.insert(QStringLiteral("startedText"), DateText::abbreviatedDateTime(*d.started_at));
        m.insert(QStringLiteral("days"), DateText::daysSince(*d.started_at, QDateTime::currentDateTimeUtc()));
    }
    if (d.temperature_f) {
        m.insert(QStringLiteral("temperature"), *d.temperature_f);
        m.insert(QStringLiteral("temperatureText"), oneDecimal(*d.temperature_f) + QStringLiteral("°F"));
    }
    if (d.humidity_pct) {
        m.insert(QStringLiteral("humidity"), *d.humidity_pct);
        m.insert(QStringLiteral("humidityText"), oneDecimal(*d.humidity_pct) + u'%');
    }
    return m;
}

QVariantList HarvestDetailViewModel::boxRows() const
{
    QVariantList rows;
    for (const HarvestBox &b : m_boxes)
        rows.append(QVariantMap{
            {QStringLiteral("id"), b.id},
            {QStringLiteral("label"), translated(QStringLiteral("Box")) + u' ' + QString::number(b.box_number)},
            {QStringLiteral("tag"), b.metrc_tag},
            {QStringLiteral("weighed"), b.weight_g.has_value()},
            {QStringLiteral("grams"), b.weight_g ? QVariant(*b.weight_g) : QVariant()},
            {QStringLiteral("packedText"), b.packed_at ? DateText::abbreviatedDate(*b.packed_at) : QString()}});
    return rows;
}

void HarvestDetailViewModel::select(const QString &measurementId)
{
    if (!m_selectingId.isEmpty())
        return;
    start(runSelect(measurementId));
}

QCoro::Task<> HarvestDetailViewModel::runSelect(QString measurementId)
{
    QPointer<HarvestDetailViewModel> self(this);
    m_selectingId = measurementId;
    emit selectingIdChanged();
    try {
        co_await SupabaseClient::shared().rpc(kSelectProcedure, selectParams(m_harvestId, measurementId));
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_selectingId.clear();
        emit selectingIdChanged();
        co_return;
    }
    if (!self)
        co_return;
    co_await runLoad();
    if (!self)
        co_return;
    m_selectingId.clear();
    emit selectingIdChanged();
}

void HarvestDetailViewModel::afterChange(const QString &flash, bool refreshWidgets)
{
    if (!flash.isNull())
        showFlash(flash);
    start(reloadThenRefresh(refreshWidgets));
}

QCoro::Task<> HarvestDetailViewModel::reloadThenRefresh(bool refreshWidgets)
{
    QPointer<HarvestDetailViewModel> self(this);
    co_await runLoad();
    if (self && refreshWidgets)
        if (AppModel *model = AppModel::instance())
            model->refreshWidgetSnapshots();
}

void HarvestDetailViewModel::wetWeightRecorded(bool estimate)
{
    // Read before the reload: the selection the screen showed when the sheet saved.
    const bool hadSelection = m_batch && m_batch->selected_measurement_id.has_value();
    afterChange(
        estimate && hadSelection
            ? translated(QStringLiteral("Estimate recorded. The previously selected weight is still used for Metrc."))
            : translated(QStringLiteral("Wet weight recorded — set for Metrc automatically.")),
        true);
}

void HarvestDetailViewModel::wasteRecorded()
{
    afterChange(translated(QStringLiteral("Waste weight recorded.")), false);
}

void HarvestDetailViewModel::boxWeighed()
{
    afterChange(translated(QStringLiteral("Box weighed.")), false);
}

void HarvestDetailViewModel::conditionsRecorded()
{
    afterChange(QString(), false);
}

void HarvestDetailViewModel::dryingAssigned()
{
    afterChange(m_drying ? translated(QStringLiteral("Drying room changed."))
                         : translated(QStringLiteral("Drying room assigned.")),
                true);
}

void HarvestDetailViewModel::finished()
{
    afterChange(translated(QStringLiteral("Harvest marked finished — queued for Metrc.")), true);
}

void HarvestDetailViewModel::packed(int boxes)
{
    afterChange(boxes == 1 ? translated(QStringLiteral("1 box packed — queued for Metrc."))
                           : translated(QString::number(boxes) + QStringLiteral(" boxes packed — queued for Metrc.")),
                true);
}
