#include "QueueItemDetailViewModel.h"
#include "backend/FilterText.h"

#include "shell/ExternalOpen.h"

#include "QueueViewModel.h"
#include "backend/ClientError.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/StoredFiles.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "models/ReadableLabel.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QCoroThread>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kDetailTable = QStringLiteral("metrc_submission_queue");
const QString kDetailSelect = QStringLiteral(
    "id,event_type,status,premises_id,license_id,metrc_due_at,manually_entered_at,verified_at,missing_fields,payload,"
    "entered_by,verified_by,ignored_by,ignored_at,performed_by,occurred_at,recorded_in_tilmora_at,instructions,notes,"
    "created_at,sod_override_reason");

QString dt_(const QString &text)
{
    return Translator::shared().t(text);
}

QString detailDate(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("—");
    return DateText::abbreviatedDateTime(date->toLocalTime());
}

QVariantMap detailRow(const QString &label, const QString &value, bool alert = false)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("alert"), alert}};
}

} // namespace

QueueItemDetailViewModel::QueueItemDetailViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, &QueueItemDetailViewModel::contentChanged);
    reloadWhenShown([this] { load(); });
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &QueueItemDetailViewModel::contentChanged);
}

void QueueItemDetailViewModel::setItemId(const QString &id)
{
    if (id == m_itemId)
        return;
    m_itemId = id;
    emit itemIdChanged();
}

namespace {
bool isStageKey(const QString &key)
{
    return key == QLatin1String("to_stage") || key == QLatin1String("lifecycle_stage");
}

// A value row that holds one of the app's own words (a stage, what became of a
// space's plants), shown in the person's language; other values stay as stored.
bool holdsAppWord(const QString &label)
{
    return label == queueFieldLabel(QStringLiteral("to_stage")) ||
           label == queueFieldLabel(QStringLiteral("lifecycle_stage")) ||
           label == queueFieldLabel(QStringLiteral("plant_disposition"));
}

// What happened to a space's plants when it was archived, as a word of the app.
QString queueDispositionWord(const QString &value)
{
    if (value == QLatin1String("destroy"))
        return QStringLiteral(QT_TR_NOOP("All destroyed"));
    if (value == QLatin1String("move"))
        return QStringLiteral(QT_TR_NOOP("All moved to another space"));
    return value;
}

// A number as the app writes numbers in the person's language, with the decimals
// it was stored with ("1,100" and "1,25"; "1100", "12.345" and "1,25" in Spanish).
QString queueNumberInLocale(const AnyJSON &value)
{
    QString stored = value.displayValue();
    const std::optional<double> number = value.numberValue();
    if (!number || !std::isfinite(*number) || stored.contains(u'e', Qt::CaseInsensitive))
        return stored.replace(u'.', QLocale().decimalPoint());
    const qsizetype point = stored.indexOf(u'.');
    return NumberFormat::fixed(*number, point < 0 ? 0 : int(stored.size() - point - 1));
}

// A number as the person reads it, or as programs read it ("1.25") for a file made for them.
QString queueNumber(const AnyJSON &value, bool forPrograms)
{
    return forPrograms ? value.displayValue() : queueNumberInLocale(value);
}

// One package per package tag, as it is keyed: its tag, how many boxes it holds
// and their total weight once every box is weighed. Numbered when there are several.
void appendQueuePackageRows(QList<QPair<QString, QString>> &rows, const AnyJSON &packages, bool forPrograms)
{
    const QList<AnyJSON> list = packages.elements();
    const bool numbered = list.size() > 1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).kind() != AnyJSON::Kind::Object)
            continue;
        const AnyJSONObject package = list.at(i).members();
        const QString n = QString::number(i + 1);
        if (const auto tag = package.value(QStringLiteral("tag")).stringValue())
            rows.append({numbered ? QStringLiteral("Package %1 tag").arg(n) : QStringLiteral("Package tag"), *tag});
        if (const AnyJSON boxes = package.value(QStringLiteral("box_count")); boxes.numberValue())
            rows.append({numbered ? QStringLiteral("Package %1 boxes").arg(n) : QStringLiteral("Boxes in package"),
                         queueNumber(boxes, forPrograms)});
        if (const AnyJSON weight = package.value(QStringLiteral("weight_g")); weight.numberValue())
            rows.append(
                {numbered ? QStringLiteral("Package %1 weight (g)").arg(n) : QStringLiteral("Package weight (g)"),
                 queueNumber(weight, forPrograms)});
    }
}

// Entries queued before packages were listed: one row per box, its number and the
// package tag it carries, then its weight when it was weighed.
void appendQueueBoxRows(QList<QPair<QString, QString>> &rows, const AnyJSONObject &payload, bool forPrograms)
{
    const QStringList tags = payload.value(QStringLiteral("package_tags")).stringArray();
    if (tags.isEmpty())
        return;
    const AnyJSON countValue = payload.value(QStringLiteral("box_count"));
    const AnyJSON firstValue = payload.value(QStringLiteral("first_box_number"));
    const qint64 boxes = countValue.numberValue() ? qint64(*countValue.numberValue()) : qint64(tags.size());
    const qint64 first = firstValue.numberValue() ? qint64(*firstValue.numberValue()) : 1;
    if (boxes < 1 || boxes > 10000 || (tags.size() != 1 && tags.size() != boxes))
        return;
    QList<AnyJSON> weights;
    if (const AnyJSON w = payload.value(QStringLiteral("box_weights_g")); w.kind() == AnyJSON::Kind::Array)
        weights = w.elements();
    const bool weighed = weights.size() == boxes && std::all_of(weights.cbegin(), weights.cend(), [](const AnyJSON &w) {
                             return w.kind() == AnyJSON::Kind::Number;
                         });
    for (qint64 i = 0; i < boxes; ++i) {
        rows.append(
            {QStringLiteral("Box %1 package tag").arg(first + i), tags.size() == 1 ? tags.first() : tags.at(i)});
        if (weighed)
            rows.append({QStringLiteral("Box %1 weight (g)").arg(first + i), queueNumber(weights.at(i), forPrograms)});
    }
}
} // namespace

QList<QPair<QString, QString>> QueueItemDetailViewModel::payloadRows(const QueueItem &item, bool forPrograms)
{
    QList<QPair<QString, QString>> rows;
    if (!item.payload)
        return rows;
    QStringList keys = item.payload->keys();
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    for (const QString &key : std::as_const(keys)) {
        if (key.endsWith(QLatin1String("_id")) || key.endsWith(QLatin1String("_ids")))
            continue;
        const AnyJSON value = item.payload->value(key);
        // The packages are keyed one by one; other lists are read elsewhere.
        if (key == QLatin1String("packages")) {
            appendQueuePackageRows(rows, value, forPrograms);
            continue;
        }
        // The spaces the plants were in: the state system asks for the location with every
        // plant change, and the summary line alone is not where a person reads values from.
        if (key == QLatin1String("locations")) {
            const QStringList places = value.stringArray();
            if (!places.isEmpty())
                rows.append({queueFieldLabel(QStringLiteral("location")), places.join(QStringLiteral(", "))});
            continue;
        }
        if (key == QLatin1String("package_tags")) {
            if (item.payload->value(QStringLiteral("packages")).kind() != AnyJSON::Kind::Array)
                appendQueueBoxRows(rows, *item.payload, forPrograms);
            continue;
        }
        switch (value.kind()) {
        case AnyJSON::Kind::String:
            // The entry a correction reverses, by the reference every entry shows.
            if (key == QLatin1String("reverses_entry")) {
                rows.append({queueFieldLabel(key), value.description().left(8)});
                break;
            }
            // A stage or a disposition is one of the app's own words ("mature" reads
            // "Mature"); anything else is what a person types into Metrc, exactly as stored.
            rows.append({queueFieldLabel(key), isStageKey(key) ? readableLabel(value.description())
                                               : key == QLatin1String("plant_disposition")
                                                   ? queueDispositionWord(value.description())
                                                   : value.description()});
            break;
        case AnyJSON::Kind::Number:
            // A weight of 1.25 reads "1,25" where dates read in Spanish.
            rows.append({queueFieldLabel(key), queueNumber(value, forPrograms)});
            break;
        case AnyJSON::Kind::Bool:
            rows.append({queueFieldLabel(key), value.displayValue()});
            break;
        default:
            break;
        }
    }
    return rows;
}

QStringList QueueItemDetailViewModel::plantTags(const QueueItem &item)
{
    QStringList tags;
    if (!item.payload || !item.payload->contains(QStringLiteral("plant_tags")))
        return tags;
    const AnyJSON value = item.payload->value(QStringLiteral("plant_tags"));
    if (value.kind() != AnyJSON::Kind::Array)
        return tags;
    for (const AnyJSON &e : value.elements())
        tags.append(e.description());
    return tags;
}

QueueItemDetailViewModel::Gates QueueItemDetailViewModel::gates(const QueueItem &item, const QSet<QString> &permissions,
                                                                const QString &userId)
{
    Gates g;
    const bool noMissing = !item.missing_fields || item.missing_fields->isEmpty();
    // A closed task (withdrawn by an undo, or not required) takes no more work; the backend refuses it.
    const bool open = !QueueItem::closedStatuses().contains(item.status);
    g.canEnter = open && permissions.contains(QStringLiteral("compliance.queue.enter")) && !item.manually_entered_at &&
                 noMissing;
    g.isOwnEntry = item.entered_by.has_value() && *item.entered_by == userId;
    g.canVerify = open && permissions.contains(QStringLiteral("compliance.queue.verify")) && item.manually_entered_at &&
                  !item.verified_at;
    g.canOverride = g.canVerify && g.isOwnEntry && permissions.contains(QStringLiteral("compliance.sod.override"));
    g.canIgnore = open && permissions.contains(QStringLiteral("compliance.queue.enter")) && !item.manually_entered_at &&
                  !item.verified_at;
    return g;
}

QueueExportData QueueItemDetailViewModel::exportData(const QueueItem &item, const Names &names)
{
    QueueExportData d;
    d.id = item.id;
    d.eventType = item.event_type;
    d.status = item.status;
    d.farmName = names.farm;
    d.licenseNumber = names.license;
    d.instructions = item.instructions;
    d.notes = item.notes;
    // A destruction's reason is among the values already; its note says the same.
    if (d.notes && item.payload &&
        item.payload->value(QStringLiteral("destroy_reason")).stringValue() == d.notes->trimmed())
        d.notes.reset();
    d.missingFields = item.missing_fields.value_or(QStringList());
    d.occurredAt = item.occurred_at;
    d.recordedAt = item.recorded_in_tilmora_at ? item.recorded_in_tilmora_at : item.created_at;
    d.dueAt = item.metrc_due_at;
    d.performedByName = names.performedBy;
    if (item.manually_entered_at)
        d.enteredByName = names.enteredBy.value_or(QStringLiteral("Team member"));
    d.enteredAt = item.manually_entered_at;
    if (item.verified_at)
        d.verifiedByName = names.verifiedBy.value_or(QStringLiteral("Team member"));
    d.verifiedAt = item.verified_at;
    d.payloadRows = payloadRows(item);
    d.plantTags = plantTags(item);
    return d;
}

bool QueueItemDetailViewModel::reasonOk(const QString &reason) const
{
    return QueueViewModel::reasonAcceptable(reason);
}

QVariantMap QueueItemDetailViewModel::view() const
{
    if (!m_item)
        return {{QStringLiteral("title"), dt_(QStringLiteral("Queue Item"))}};
    const QueueItem &item = *m_item;
    AppModel *app = AppModel::instance();
    // The entry's own farm decides what may be done with it.
    const QSet<QString> permissions = app ? app->permissionsOn(item.premises_id.value_or(QString())) : QSet<QString>{};
    const Gates g = gates(item, permissions, app ? app->userId() : QString());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool overdue = item.metrc_due_at && *item.metrc_due_at < now && !item.verified_at;

    QVariantList summary{detailRow(dt_(QStringLiteral("Farm")), m_names.farm.value_or(QStringLiteral("—")))};
    if (m_names.license)
        summary.append(detailRow(dt_(QStringLiteral("License")), *m_names.license));
    if (m_names.performedBy)
        summary.append(detailRow(item.event_type == QLatin1String("plant_created")
                                     ? dt_(QStringLiteral("Created by"))
                                     : dt_(QStringLiteral("Performed by")),
                                 *m_names.performedBy));
    summary.append(detailRow(dt_(QStringLiteral("Metrc due")), detailDate(item.metrc_due_at), overdue));
    summary.append(detailRow(dt_(QStringLiteral("Occurred")), detailDate(item.occurred_at)));
    summary.append(detailRow(dt_(QStringLiteral("Recorded in Tilmora")),
                             detailDate(item.recorded_in_tilmora_at ? item.recorded_in_tilmora_at : item.created_at)));
    summary.append(detailRow(dt_(QStringLiteral("Reference ID")), item.id.left(8)));

    QVariantList values;
    for (const auto &row : payloadRows(item)) {
        const bool word = holdsAppWord(row.first);
        values.append(detailRow(dt_(row.first), word ? dt_(row.second) : row.second));
    }
    if (item.instructions)
        values.append(detailRow(dt_(QStringLiteral("Instructions")), *item.instructions));

    const QStringList tags = plantTags(item);
    QStringList assigned;
    for (const QString &tag : tags)
        if (!tag.toLower().startsWith(QLatin1String("untagged")))
            assigned.append(plantTagEntryText(tag));

    QString ignoredLine;
    if (item.status == QLatin1String("not_required")) {
        ignoredLine = m_names.ignoredBy.value_or(dt_(QStringLiteral("A team member")));
        if (item.ignored_at)
            ignoredLine += QStringLiteral(" · ") + detailDate(item.ignored_at);
    }
    QStringList missing;
    for (const QString &field : item.missing_fields.value_or(QStringList()))
        missing.append(dt_(queueFieldLabel(field)));
    const QString teamMember = dt_(QStringLiteral("A team member"));
    const QString enteredCaption =
        item.manually_entered_at
            ? m_names.enteredBy.value_or(teamMember) + QStringLiteral(" · ") + detailDate(item.manually_entered_at)
            : dt_(QStringLiteral("Pending — a person must perform this entry in Metrc."));
    const QString verifiedCaption =
        item.verified_at
            ? m_names.verifiedBy.value_or(teamMember) + QStringLiteral(" · ") + detailDate(item.verified_at)
        : !item.manually_entered_at
            ? dt_(QStringLiteral("Waiting on Metrc entry first."))
            : dt_(QStringLiteral("Pending — must be verified by someone other than the person who entered it."));

    return {
        {QStringLiteral("title"), dt_(readableLabel(item.event_type))},
        {QStringLiteral("status"), item.status},
        {QStringLiteral("statusLabel"), Translator::shared().t(readableLabel(item.status), QStringLiteral("status"))},
        {QStringLiteral("overdue"), overdue},
        {QStringLiteral("missingLine"),
         missing.isEmpty() ? QString()
                           : dt_(QStringLiteral("Missing before entry:")) + u' ' + missing.join(QStringLiteral(", "))},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("ignored"), item.status == QLatin1String("not_required")},
        {QStringLiteral("ignoredLine"), ignoredLine},
        {QStringLiteral("values"), values},
        {QStringLiteral("plantsLine"), tags.isEmpty() ? QString() : summarizePlantTags(tags)},
        {QStringLiteral("assignedTags"), assigned.join(QStringLiteral("   "))},
        {QStringLiteral("assignedCount"), assignedTagCount(tags)},
        {QStringLiteral("entered"), item.manually_entered_at.has_value()},
        {QStringLiteral("enteredCaption"), enteredCaption},
        {QStringLiteral("verified"), item.verified_at.has_value()},
        {QStringLiteral("verifiedCaption"), verifiedCaption},
        {QStringLiteral("overrideReason"), item.sod_override_reason.value_or(QString())},
        {QStringLiteral("canEnter"), g.canEnter},
        {QStringLiteral("canVerify"), g.canVerify},
        {QStringLiteral("isOwnEntry"), g.isOwnEntry},
        {QStringLiteral("canOverride"), g.canOverride},
        {QStringLiteral("canIgnore"), g.canIgnore},
    };
}

void QueueItemDetailViewModel::load()
{
    if (!AppModel::instance() || AppModel::instance()->phase() != AppModel::SignedIn || m_itemId.isEmpty())
        return;
    start(runLoad(), true);
}

QCoro::Task<> QueueItemDetailViewModel::runLoad()
{
    QPointer<QueueItemDetailViewModel> self(this);
    auto &client = SupabaseClient::shared();
    QList<QueueItem> rows;
    try {
        const SupabaseClient::Query query{{QStringLiteral("select"), kDetailSelect},
                                          {QStringLiteral("id"), QStringLiteral("eq.") + m_itemId}};
        rows = co_await client.select<QueueItem>(kDetailTable, query);
    } catch (...) {
        if (!self)
            co_return;
        setErrorText(UserFacingError::message(std::current_exception()));
        m_loading = false;
        emit contentChanged();
        co_return;
    }
    if (!self)
        co_return;
    if (rows.isEmpty()) {
        setErrorText(dt_(QStringLiteral("Queue item not found")));
        m_loading = false;
        emit contentChanged();
        co_return;
    }
    m_item = rows.first();
    setErrorText({});
    emit contentChanged();
    const QueueItem item = *m_item;

    if (item.premises_id) {
        std::optional<QString> name;
        if (AppModel *app = AppModel::instance())
            for (const Premises &farm : app->farms())
                if (farm.id == *item.premises_id) {
                    name = farm.name;
                    break;
                }
        if (!name) {
            try {
                const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("name")},
                                                  {QStringLiteral("id"), QStringLiteral("eq.") + *item.premises_id}};
                const QJsonArray found = co_await client.selectJson(QStringLiteral("premises"), query);
                if (!found.isEmpty() && found.first().toObject().value(QStringLiteral("name")).isString())
                    name = found.first().toObject().value(QStringLiteral("name")).toString();
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        m_names.farm = name;
    }
    if (item.license_id) {
        std::optional<QString> number;
        try {
            const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("license_number")},
                                              {QStringLiteral("id"), QStringLiteral("eq.") + *item.license_id}};
            const QJsonArray found = co_await client.selectJson(QStringLiteral("licenses"), query);
            if (!found.isEmpty() && found.first().toObject().value(QStringLiteral("license_number")).isString())
                number = found.first().toObject().value(QStringLiteral("license_number")).toString();
        } catch (...) {
        }
        if (!self)
            co_return;
        m_names.license = number;
    }
    QStringList ids;
    const QList<std::optional<QString>> people{item.entered_by, item.verified_by, item.ignored_by, item.performed_by};
    for (const auto &id : people)
        if (id)
            ids.append(*id);
    if (ids.isEmpty()) {
        m_names.performedBy.reset();
    } else {
        std::optional<QJsonArray> profiles;
        try {
            const SupabaseClient::Query query{{QStringLiteral("select"), QStringLiteral("id,display_name,email")},
                                              {QStringLiteral("id"), FilterText::inList(ids)}};
            profiles = co_await client.selectJson(QStringLiteral("user_profiles"), query);
        } catch (...) {
        }
        if (!self)
            co_return;
        auto nameOf = [&profiles](const std::optional<QString> &id) -> std::optional<QString> {
            if (!id || !profiles)
                return std::nullopt;
            for (const QJsonValue &v : *profiles) {
                const QJsonObject o = v.toObject();
                if (o.value(QStringLiteral("id")).toString() != *id)
                    continue;
                if (o.value(QStringLiteral("display_name")).isString())
                    return o.value(QStringLiteral("display_name")).toString();
                if (o.value(QStringLiteral("email")).isString())
                    return o.value(QStringLiteral("email")).toString();
                return std::nullopt;
            }
            return std::nullopt;
        };
        m_names.enteredBy = nameOf(item.entered_by);
        m_names.verifiedBy = nameOf(item.verified_by);
        m_names.ignoredBy = nameOf(item.ignored_by);
        m_names.performedBy = nameOf(item.performed_by);
    }
    m_loading = false;
    emit contentChanged();
}

void QueueItemDetailViewModel::mark(const QString &column, const QString &overrideReason)
{
    if (!m_busy.isEmpty() || (column != QLatin1String("manually_entered_at") && column != QLatin1String("verified_at")))
        return;
    QJsonObject values{{column, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    if (!overrideReason.isNull()) {
        if (!QueueViewModel::reasonAcceptable(overrideReason)) {
            setErrorText(dt_(QStringLiteral("Reason must be at least 10 characters.")));
            return;
        }
        values.insert(QStringLiteral("sod_override_reason"), QueueViewModel::trimmedReason(overrideReason));
    }
    start(runWrite(column, values));
}

void QueueItemDetailViewModel::ignore()
{
    if (!m_busy.isEmpty())
        return;
    start(runWrite(QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), QStringLiteral("not_required")}}));
}

QCoro::Task<> QueueItemDetailViewModel::runWrite(QString busy, QJsonObject values)
{
    QPointer<QueueItemDetailViewModel> self(this);
    m_busy = busy;
    setErrorText({});
    emit contentChanged();
    std::exception_ptr failure;
    try {
        const SupabaseClient::Query query{{QStringLiteral("id"), QStringLiteral("eq.") + m_itemId}};
        const qint64 changed = co_await SupabaseClient::shared().patchCounted(kDetailTable, query, values);
        if (changed < 1)
            throw ClientError::server({409, QStringLiteral("P0001"),
                                       dt_(QStringLiteral("This task could not be changed. It may have been removed "
                                                          "or you may no longer have access to it.")),
                                       std::nullopt, std::nullopt});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Refused: someone else was likely quicker. The task is read again so the page
        // stops offering what is no longer possible, and the refusal, which says what
        // changed, stays in view beside the actions.
        const QString refusal = UserFacingError::message(failure);
        setErrorText(refusal);
        co_await runLoad();
        if (!self)
            co_return;
        if (errorText().isEmpty())
            setErrorText(refusal);
        m_busy.clear();
        emit contentChanged();
        co_return;
    }
    if (values.contains(QStringLiteral("sod_override_reason")))
        emit overrideDone();
    co_await runLoad();
    if (!self)
        co_return;
    emit changed();
    m_busy.clear();
    emit contentChanged();
}

void QueueItemDetailViewModel::exportAs(const QString &kind)
{
    if (!m_busy.isEmpty() || !m_item)
        return;
    start(runExport(kind));
}

QCoro::Task<> QueueItemDetailViewModel::runExport(QString kind)
{
    QPointer<QueueItemDetailViewModel> self(this);
    m_busy = kind;
    setErrorText({});
    emit contentChanged();
    QueueExportData data = exportData(*m_item, m_names);
    // The PDF reads in the person's language: its texts are looked up here, where
    // the translator lives, before the drawing leaves the main thread.
    QStringList keys = QueueItemExporter::worksheetTexts();
    keys << QueueItemExporter::eventTitle(data.eventType);
    for (const auto &row : std::as_const(data.payloadRows))
        keys << row.first;
    for (const QString &key : std::as_const(keys))
        data.texts.insert(key, dt_(key));
    // Words of the app among the values (a stage) read in the person's language on the
    // PDF; the CSV keeps them as stored, its numbers as programs read them.
    if (kind == QLatin1String("csv"))
        data.payloadRows = payloadRows(*m_item, true);
    else
        for (auto &row : data.payloadRows)
            if (holdsAppWord(row.first))
                row.second = dt_(row.second);
    // The status chip speaks of the one task ("Verified" of a task, not the tab).
    const QString status = QueueItemExporter::eventTitle(data.status);
    data.texts.insert(status, Translator::shared().t(status, QStringLiteral("status")));
    const QString name = QueueItemExporter::fileName(data.eventType, data.id, kind);
    const QLocale locale;
    const QDateTime generated = QDateTime::currentDateTime();
    auto result = std::make_shared<std::optional<QString>>();
    // A worksheet of thousands of plants runs to many pages: it is drawn off the
    // main thread so the window stays responsive.
    QueueItemExporter::registerFonts();
    QThread *worker = QThread::create([result, data, kind, locale, generated, name] {
        std::optional<QByteArray> bytes;
        if (kind == QLatin1String("csv"))
            bytes = QueueItemExporter::csv(data);
        else if (kind == QLatin1String("pdf"))
            bytes = QueueItemExporter::pdf(data, locale, generated);
        else
            bytes = QueueItemExporter::jpeg(QueueItemExporter::pdf(data, locale, generated));
        if (bytes)
            *result = QueueItemExporter::writePrivate(*bytes, name);
    });
    worker->start();
    // Not qCoro(worker, &QThread::finished): that signal is private, and the
    // signal awaiter passes its private argument on as a null reference.
    co_await qCoro(worker).waitForFinished();
    worker->deleteLater();
    if (!self)
        co_return;
    if (!*result) {
        setErrorText(dt_(QStringLiteral("Export failed")));
    } else {
        m_sharePath = **result;
        emit shareChanged();
    }
    m_busy.clear();
    emit contentChanged();
}

void QueueItemDetailViewModel::clearShare()
{
    m_sharePath.clear();
    m_shareProblem.clear();
    emit shareChanged();
}

void QueueItemDetailViewModel::openShared()
{
    openExternally(shareUrl(), dt_(QStringLiteral("No program on this computer opens this file. Save a copy, or show "
                                                  "it in its folder and open it from there.")));
}

void QueueItemDetailViewModel::showSharedFolder()
{
    openExternally(shareFolderUrl(),
                   dt_(QStringLiteral("The folder couldn't be shown. Save a copy somewhere you can find it.")));
}

void QueueItemDetailViewModel::openExternally(const QUrl &url, const QString &problem)
{
    if (url.isEmpty())
        return;
    if (!m_shareProblem.isEmpty()) {
        m_shareProblem.clear();
        emit shareChanged();
    }
    const QString path = m_sharePath;
    ExternalOpen::open(url, this, [this, path, problem](bool opened) {
        if (opened || path != m_sharePath)
            return;
        m_shareProblem = problem;
        emit shareChanged();
    });
}

bool QueueItemDetailViewModel::saveCopy(const QUrl &target)
{
    // Every failure is shown: a copy that was not written must never look saved.
    if (!StoredFiles::saveCopy(m_sharePath, target.toLocalFile())) {
        setErrorText(dt_(QStringLiteral("Export failed")));
        return false;
    }
    return true;
}

QUrl QueueItemDetailViewModel::shareUrl() const
{
    return m_sharePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_sharePath);
}

QUrl QueueItemDetailViewModel::shareFolderUrl() const
{
    return m_sharePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(m_sharePath).absolutePath());
}

QString QueueItemDetailViewModel::shareFileName() const
{
    return QFileInfo(m_sharePath).fileName();
}
