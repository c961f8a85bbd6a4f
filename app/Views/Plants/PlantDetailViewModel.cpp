#include "PlantDetailViewModel.h"
#include "models/PlantLifecycle.h"
#include "shell/DeviceSource.h"

#include "backend/Captured.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

const QString kPlantColumns = QStringLiteral(
    "id,official_uid,internal_code,lifecycle_stage,premises_id,location_id,cultivar_id,source_type,planting_date,"
    "flowering_date,harvest_date,destruction_date,notes,origin_uid,"
    "origin_location:locations!plants_origin_location_id_fkey(name),lot:plant_lots(official_uid)");

struct NameRow
{
    QString id;
    QString name;
    static NameRow fromJson(const QJsonObject &o) { return {Decode::string(o, "id"), Decode::string(o, "name")}; }
};

QVariant opt(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}

// Query items and parameters are built outside the coroutines: GCC 12 cannot keep
// string-literal arrays of a braced list in a coroutine frame.
using Query = SupabaseClient::Query;

Query plantQuery(const QString &plantId)
{
    return {{"select", kPlantColumns}, {"id", QStringLiteral("eq.") + plantId}, {"limit", "1"}};
}

Query spacesQuery(const QString &orgId, const QString &farmId)
{
    return {{"select", "id,name,premises_id,location_type,parent_id,purposes"},
            {"organization_id", QStringLiteral("eq.") + orgId},
            {"premises_id", QStringLiteral("eq.") + farmId},
            {"operational_status", "eq.active"},
            {"order", "name"}};
}

Query cultivarsQuery(const QString &orgId)
{
    return {{"select", "id,name,category,is_active,premises_id"},
            {"organization_id", QStringLiteral("eq.") + orgId},
            {"order", "name"}};
}

Query farmNameQuery(const QString &farmId)
{
    return {{"select", "id,name"}, {"id", QStringLiteral("eq.") + farmId}};
}

QJsonObject plantParams(const QString &plantId, bool withSource)
{
    QJsonObject o{{"p_plant", plantId}};
    if (withSource)
        o.insert(QStringLiteral("p_source"), DeviceSource::name());
    return o;
}

} // namespace

PlantDetailViewModel::PlantRecord PlantDetailViewModel::PlantRecord::fromJson(const QJsonObject &o)
{
    PlantRecord r;
    r.id = Decode::string(o, "id");
    r.official_uid = Decode::optString(o, "official_uid");
    r.internal_code = Decode::string(o, "internal_code");
    r.lifecycle_stage = Decode::string(o, "lifecycle_stage");
    r.premises_id = Decode::string(o, "premises_id");
    r.location_id = Decode::optString(o, "location_id");
    r.cultivar_id = Decode::optString(o, "cultivar_id");
    r.source_type = Decode::optString(o, "source_type");
    r.planting_date = Decode::optString(o, "planting_date");
    r.flowering_date = Decode::optString(o, "flowering_date");
    r.harvest_date = Decode::optString(o, "harvest_date");
    r.destruction_date = Decode::optString(o, "destruction_date");
    r.notes = Decode::optString(o, "notes");
    if (const auto lot = Decode::optObject(o, "lot"))
        r.lot = Plant::LotRef::fromJson(*lot);
    r.origin_uid = Decode::optString(o, "origin_uid");
    if (const auto origin = Decode::optObject(o, "origin_location"))
        r.origin_location = LocationRef{Decode::optString(*origin, "name")};
    return r;
}

std::optional<QString> PlantDetailViewModel::PlantRecord::ogTag() const
{
    std::optional<QString> current = official_uid;
    if (!current && lot)
        current = lot->official_uid;
    if (!origin_uid)
        return std::nullopt;
    if (!current)
        return origin_uid;
    return *origin_uid != *current ? origin_uid : std::nullopt;
}

PlantDetailViewModel::PlantEvent PlantDetailViewModel::PlantEvent::fromJson(const QJsonObject &o)
{
    PlantEvent e;
    e.id = Decode::string(o, "id");
    e.event_type = Decode::string(o, "event_type");
    e.from_stage = Decode::optString(o, "from_stage");
    e.to_stage = Decode::optString(o, "to_stage");
    e.from_location = Decode::optString(o, "from_location");
    e.to_location = Decode::optString(o, "to_location");
    e.reason = Decode::optString(o, "reason");
    e.occurred_at = Decode::optString(o, "occurred_at");
    e.source = Decode::optString(o, "source");
    e.actor = Decode::optString(o, "actor");
    e.lot_level = Decode::optBoolean(o, "lot_level");
    e.bulk_plant_count = Decode::optInteger64(o, "bulk_plant_count");
    return e;
}

std::optional<QList<PlantDetailViewModel::PlantEvent>> PlantDetailViewModel::decodeHistory(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    try {
        return Decode::rows<PlantEvent>(doc.array());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

PlantDetailViewModel::PlantDetailViewModel(QObject *parent) : ScreenModel(parent)
{
    // The plant's farm decides what may be done with it.
    connect(this, &PlantDetailViewModel::changed, this, &ScreenModel::capabilitiesChanged);
    // Its title, source, dates and events are words of the app's language.
    connect(&Translator::shared(), &Translator::revisionChanged, this, &PlantDetailViewModel::changed);
    reloadOn(ChangeNotice::Plants | ChangeNotice::Lots | ChangeNotice::Tags | ChangeNotice::Spaces |
                 ChangeNotice::Harvests | ChangeNotice::Cultivars,
             [this] {
                 if (!m_plantId.isEmpty())
                     reload();
             });
}

void PlantDetailViewModel::setPlantId(const QString &id)
{
    if (id == m_plantId)
        return;
    m_plantId = id;
    emit plantIdChanged();
}

void PlantDetailViewModel::reload()
{
    start(load());
}

QCoro::Task<> PlantDetailViewModel::load()
{
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    SupabaseClient &client = SupabaseClient::shared();
    const QString plantId = m_plantId;
    AppModel *app = AppModel::instance();
    const QString orgId = app ? app->orgId() : QString();
    std::exception_ptr failure;
    QList<PlantRecord> rows;
    try {
        rows = co_await client.select<PlantRecord>(QStringLiteral("plants"), plantQuery(plantId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure || rows.isEmpty()) {
        // Only the newest load speaks: an older one finishing late changes nothing.
        if (ticket.current()) {
            setErrorText(failure ? UserFacingError::localizedDescription(failure)
                                 : translated(QStringLiteral("Plant not found.")));
            m_loading = false;
            emit changed();
        }
        co_return;
    }
    const PlantRecord plant = rows.first();
    auto historyTask = capture(client.rpc(QStringLiteral("get_plant_history"), plantParams(plantId, false)));
    auto spacesTask =
        capture(client.select<Location>(QStringLiteral("locations"), spacesQuery(orgId, plant.premises_id)));
    auto cultivarsTask = capture(client.select<Cultivar>(QStringLiteral("cultivars"), cultivarsQuery(orgId)));
    auto farmTask = capture(client.select<NameRow>(QStringLiteral("premises"), farmNameQuery(plant.premises_id)));
    auto history = co_await std::move(historyTask);
    auto spaces = co_await std::move(spacesTask);
    auto farm = co_await std::move(farmTask);
    auto cultivars = co_await std::move(cultivarsTask);
    if (!ticket)
        co_return;
    failure = history.error ? history.error : spaces.error ? spaces.error : farm.error ? farm.error : cultivars.error;
    if (failure) {
        setErrorText(UserFacingError::localizedDescription(failure));
        m_loading = false;
        emit changed();
        co_return;
    }
    m_plant = plant;
    if (auto events = decodeHistory(*history.value)) {
        m_events = *events;
        m_eventsLoadFailed = false;
    } else {
        m_events.clear();
        m_eventsLoadFailed = true;
    }
    m_locations = *spaces.value;
    m_cultivars = *cultivars.value;
    m_farmName = farm.value->isEmpty() ? QString() : farm.value->first().name;
    m_locationName.clear();
    if (plant.location_id)
        for (const Location &l : std::as_const(m_locations))
            if (l.id == *plant.location_id) {
                m_locationName = l.name;
                break;
            }
    m_cultivarName.clear();
    if (plant.cultivar_id)
        for (const Cultivar &c : std::as_const(m_cultivars))
            if (c.id == *plant.cultivar_id) {
                m_cultivarName = c.name;
                break;
            }
    setErrorText({});
    m_loading = false;
    emit changed();
}

QVariantMap PlantDetailViewModel::plantMap() const
{
    if (!m_plant)
        return {};
    const PlantRecord &p = *m_plant;
    QVariantMap lot;
    if (p.lot && p.lot->official_uid)
        lot.insert(QStringLiteral("official_uid"), *p.lot->official_uid);
    return {{"id", p.id},
            {"official_uid", opt(p.official_uid)},
            {"internal_code", p.internal_code},
            {"lifecycle_stage", p.lifecycle_stage},
            {"premises_id", p.premises_id},
            {"location_id", opt(p.location_id)},
            {"notes", opt(p.notes)},
            {"lot", lot},
            {"origin_location_name",
             p.origin_location && p.origin_location->name ? QVariant(*p.origin_location->name) : QVariant()}};
}

QString PlantDetailViewModel::title() const
{
    return m_plant && m_plant->official_uid ? *m_plant->official_uid : translated(QStringLiteral("Plant"));
}

QString PlantDetailViewModel::currentTag() const
{
    if (!m_plant)
        return {};
    if (m_plant->official_uid)
        return *m_plant->official_uid;
    if (m_plant->lot && m_plant->lot->official_uid)
        return *m_plant->lot->official_uid;
    return {};
}

bool PlantDetailViewModel::lotMember() const
{
    return m_plant && !m_plant->official_uid && m_plant->lot && m_plant->lot->official_uid;
}

QString PlantDetailViewModel::ogTag() const
{
    return m_plant ? m_plant->ogTag().value_or(QString()) : QString();
}

bool PlantDetailViewModel::isTerminal() const
{
    return m_plant && PlantLifecycle::isGone(m_plant->lifecycle_stage);
}

QString PlantDetailViewModel::category() const
{
    if (!m_plant || !m_plant->cultivar_id)
        return {};
    for (const Cultivar &c : m_cultivars)
        if (c.id == *m_plant->cultivar_id) {
            const QString value = c.category.value_or(QString());
            QString trimmed = value;
            while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
                trimmed.remove(0, 1);
            while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
                trimmed.chop(1);
            return trimmed.isEmpty() ? QString() : value;
        }
    return {};
}

QString PlantDetailViewModel::source() const
{
    if (!m_plant || !m_plant->source_type)
        return {};
    QString out = m_plant->source_type->toLower();
    bool start = true;
    for (QChar &c : out) {
        if (c.isSpace())
            start = true;
        else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return translated(out);
}

QString PlantDetailViewModel::formatDate(const std::optional<QString> &stored)
{
    if (!stored)
        return QStringLiteral("—");
    const QDate d = QLocale(QStringLiteral("en_US_POSIX")).toDate(*stored, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || *stored != d.toString(QStringLiteral("yyyy-MM-dd")))
        return *stored;
    return DateText::abbreviatedDay(d);
}

QVariantList PlantDetailViewModel::dateRows() const
{
    QVariantList out;
    if (!m_plant)
        return out;
    const std::pair<const char *, std::optional<QString>> candidates[] = {{"Planted", m_plant->planting_date},
                                                                          {"Flowering since", m_plant->flowering_date},
                                                                          {"Harvested", m_plant->harvest_date},
                                                                          {"Destroyed", m_plant->destruction_date}};
    for (const auto &[label, value] : candidates)
        if (value)
            out.append(QVariantMap{{"label", translated(QString::fromUtf8(label))}, {"value", formatDate(value)}});
    return out;
}

QString PlantDetailViewModel::displayForm(const QString &snake)
{
    QString s = snake;
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (s.isEmpty())
        return s;
    if (s.contains(QLatin1Char(' ')))
        return s.left(1).toUpper() + s.mid(1);
    return s.left(1).toUpper() + s.mid(1).toLower();
}

QString PlantDetailViewModel::eventTitle(const PlantEvent &e)
{
    if (e.event_type == QLatin1String("stage_change") && e.from_stage && e.to_stage)
        return translated(displayForm(*e.from_stage)) + QStringLiteral(" → ") + translated(displayForm(*e.to_stage));
    // What happened to the plant ("Moved": "Trasladada"), not a sentence's verb.
    return Translator::shared().t(displayForm(e.event_type), QStringLiteral("plant event"));
}

QString PlantDetailViewModel::eventSymbol(const QString &type)
{
    static const QHash<QString, QString> symbols{{"planted", "leaf"},
                                                 {"moved", "arrow.turn.up.right"},
                                                 {"stage_change", "arrow.up.forward.circle"},
                                                 {"destroyed", "xmark.bin"},
                                                 {"harvested", "scalemass"},
                                                 {"health_flagged", "cross.case"},
                                                 {"tagged", "tag"},
                                                 {"replanted", "leaf.arrow.circlepath"}};
    return symbols.value(type, QStringLiteral("circle"));
}

QString PlantDetailViewModel::eventTint(const QString &type)
{
    if (type == QLatin1String("destroyed"))
        return QStringLiteral("red");
    if (type == QLatin1String("health_flagged"))
        return QStringLiteral("amber");
    return QStringLiteral("mora");
}

QString PlantDetailViewModel::actorLine(const PlantEvent &e)
{
    const QString who = e.actor ? *e.actor : translated(QStringLiteral("System"));
    if (!e.occurred_at)
        return who;
    QDateTime when = QDateTime::fromString(*e.occurred_at, Qt::ISODateWithMs);
    const bool hasTime = e.occurred_at->contains(QLatin1Char('T'));
    if (!hasTime || !when.isValid())
        return who;
    when = when.toLocalTime();
    return who + QStringLiteral(" · ") + DateText::abbreviatedDateTime(when);
}

QVariantList PlantDetailViewModel::eventRows() const
{
    QVariantList out;
    for (const PlantEvent &e : m_events) {
        QString places;
        if (e.from_location && e.to_location)
            places = *e.from_location + QStringLiteral(" → ") + *e.to_location;
        else if (e.from_location || e.to_location)
            places = e.from_location ? *e.from_location : *e.to_location;
        out.append(QVariantMap{{"id", e.id},
                               {"symbol", eventSymbol(e.event_type)},
                               {"tint", eventTint(e.event_type)},
                               {"title", eventTitle(e)},
                               {"bulk", e.bulk_plant_count && *e.bulk_plant_count >= 2
                                            ? translated(QStringLiteral("bulk")) + QStringLiteral(" · ") +
                                                  QString::number(*e.bulk_plant_count)
                                            : QString()},
                               {"places", places},
                               {"reason", e.reason.value_or(QString())},
                               {"actorLine", actorLine(e)}});
    }
    return out;
}

QString PlantDetailViewModel::unassignMessage() const
{
    if (lotMember())
        return translated(QStringLiteral("Takes this plant off batch tag")) + QLatin1Char(' ') +
               *m_plant->lot->official_uid + QStringLiteral(". ") +
               translated(
                   QStringLiteral("Other plants in the lot keep the tag; if this is the last plant, the tag returns to "
                                  "available inventory."));
    if (m_plant && m_plant->official_uid)
        return translatedWith(QStringLiteral("Removes {0} from this plant and returns it to available tag inventory."),
                              {*m_plant->official_uid});
    return translated(QStringLiteral("Removes the tag from this plant and returns it to available tag inventory."));
}

void PlantDetailViewModel::showFlash(const QString &text)
{
    ScreenModel::showFlash(text, std::chrono::seconds(4));
}

void PlantDetailViewModel::unassignTag()
{
    start(unassignTagAsync());
}

QCoro::Task<> PlantDetailViewModel::unassignTagAsync()
{
    if (m_unassignBusy)
        co_return;
    QPointer self(this);
    m_unassignBusy = true;
    emit unassignBusyChanged();
    const bool wasLotMember = lotMember();
    const QString plantId = m_plantId;
    QString failure;
    try {
        co_await SupabaseClient::shared().rpc(QStringLiteral("unassign_plant_tag"), plantParams(plantId, true));
    } catch (...) {
        failure = UserFacingError::message(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        setErrorText(failure);
        m_unassignBusy = false;
        emit unassignBusyChanged();
        co_return;
    }
    showFlash(wasLotMember ? translated(QStringLiteral("Removed from lot — this plant is untagged now."))
                           : translated(QStringLiteral("Tag unassigned — returned to inventory.")));
    co_await load();
    if (!self)
        co_return;
    m_unassignBusy = false;
    emit unassignBusyChanged();
}

void PlantDetailViewModel::actionFinished(const QString &action, const QVariant &value)
{
    if (action == QLatin1String("diagnose"))
        return;
    if (action == QLatin1String("move"))
        showFlash(translated(QStringLiteral("Moved — queued for Metrc.")));
    else if (action == QLatin1String("edit"))
        showFlash(translated(QStringLiteral("Saved.")));
    else
        showFlash(value.toString());
    start(load());
}

QVariantMap PlantDetailViewModel::sheetProperties(const QString &action) const
{
    QVariantList locations;
    for (const Location &l : m_locations)
        locations.append(l.toJson().toVariantMap());
    if (action == QLatin1String("move"))
        return {{"locations", locations}, {"plantIds", QVariantList{m_plantId}}};
    if (action == QLatin1String("edit") && m_plant) {
        QVariantList cultivars;
        for (const Cultivar &c : m_cultivars)
            cultivars.append(c.toJson().toVariantMap());
        return {{"plantId", m_plant->id},
                {"premisesId", m_plant->premises_id},
                {"initialTag", m_plant->official_uid.value_or(QString())},
                {"initialCultivarId", m_plant->cultivar_id.value_or(QString())},
                {"initialPlantingDate", opt(m_plant->planting_date)},
                {"initialNotes", m_plant->notes.value_or(QString())},
                {"cultivars", cultivars}};
    }
    if (action == QLatin1String("stage") || action == QLatin1String("health") || action == QLatin1String("destroy"))
        return {{"mode", action},
                {"plantIds", QVariantList{m_plantId}},
                {"batchTargets", QVariantList{}},
                {"currentStages", m_plant ? QVariantList{m_plant->lifecycle_stage} : QVariantList{}}};
    if (action == QLatin1String("diagnose") && m_plant)
        return {
            {"premisesId", m_plant->premises_id}, {"locationId", opt(m_plant->location_id)}, {"plantId", m_plant->id}};
    if (action == QLatin1String("assignTag"))
        return {{"plantIds", QVariantList{m_plantId}},
                {"premisesId", m_plant ? QVariant(m_plant->premises_id) : QVariant()},
                {"locationId", m_plant ? opt(m_plant->location_id) : QVariant()}};
    return {};
}
