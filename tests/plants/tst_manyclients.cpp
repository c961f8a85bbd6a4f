#include "Database.h"
#include "LocalBackend.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

// Several people signed in at once (Owner, Manager, a Cultivator, and a crew
// operator unlocked on a shared device) act on a small shared pool of plants,
// lots, harvests, tags and queue entries, each on a client of their own, with
// random operations through the procedures the app calls. Every answer is a
// success or a refusal in words: never a server failure (a deadlock run twice is
// a 503), never a refusal without a sentence, never a stall, and never a refusal
// by the database's checks at commit (the procedure tried to leave the record
// untrue). Afterwards the record is read in SQL: the database's invariants
// (tl_record_faults), a history entry for every success and none for a refusal,
// the queue entries every operation owes, and the counts of a harvest's plants,
// boxes and entries. A breach prints the seed, its rows and the last operations.
//
// TL_MANYCLIENTS_SEED replays a run's choice of operations (the interleaving of
// the clients differs from run to run); TL_MANYCLIENTS_SECONDS sets how long
// the clients act (50 s by default).
class TestManyClients : public QObject
{
    Q_OBJECT

    using Clock = std::chrono::system_clock;

    static qint64 nowMicros()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    }

    struct Person
    {
        QString name;
        QString userId;
        QString bearer;
    };

    // One request and its answer.
    struct Op
    {
        int client = 0;
        int index = 0;
        QString what; // the procedure, or "enter" / "verify"
        QJsonObject params;
        int status = 0;
        QString code;    // a refusal's SQL state
        QString message; // a refusal's sentence
        QByteArray reply;
        qint64 sentUs = 0;
        qint64 doneUs = 0;
        bool ok() const { return status >= 200 && status < 300; }
        // A refusal a person reads in words: the procedure's own sentence, or a
        // permission the person lacks (the app words that one itself).
        bool refusedInWords() const
        {
            return status >= 400 && status < 500 &&
                   ((code == QLatin1String("P0001") && isSentence(message)) ||
                    (status == 403 && code == QLatin1String("42501")));
        }
        // A success that changed nothing (every count in the answer is 0, but those of
        // what it left alone): it owes no history.
        bool changedNothing() const
        {
            const QJsonValue v = QJsonDocument::fromJson("[" + reply + "]").array().at(0);
            if (v.isDouble())
                return v.toDouble() == 0;
            if (!v.isObject() || v.toObject().isEmpty())
                return false;
            const QJsonObject counts = v.toObject();
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it.key() != QLatin1String("skipped") && it.key() != QLatin1String("already_tagged") &&
                    (!it.value().isDouble() || it.value().toDouble() != 0))
                    return false;
            return true;
        }
        QString line() const
        {
            return QStringLiteral("client %1 #%2 %3 %4 -> %5 %6 (%7 ms)")
                .arg(client)
                .arg(index)
                .arg(what, QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)))
                .arg(status)
                .arg(ok() ? QString::fromUtf8(reply.left(80)) : code + QLatin1Char(' ') + message)
                .arg((doneUs - sentUs) / 1000);
        }
    };

    LocalBackend m_backend;
    quint64 m_seed = 0;
    int m_seconds = 50;
    QString m_org;
    QString m_farm;
    QStringList m_spaces;    // the pool's growing spaces
    QString m_dryingSpace;   // where harvests dry
    QString m_harvestSpace;  // where harvests are taken
    QStringList m_cultivars; // of the organization
    QList<Person> m_people;
    qint64 m_startUs = 0;
    std::mutex m_logMutex;
    std::deque<QString> m_lastOps; // the last operations, for a failure's report
    QList<Op> m_ops;               // every operation, once the clients are done

    // ---- reading the record ------------------------------------------------------------------

    Database &db() const { return m_backend.database(); }

    QString text(const QString &sql, const QVariantList &params = {}) const
    {
        return db().scalar(sql, params).toString();
    }

    // Breach rows of one check, as lines; empty when it holds.
    QStringList rows(Database &on, const QString &sql, const QVariantList &params) const
    {
        QStringList out;
        for (const QJsonValue &row : on.query(sql, params))
            out << QString::fromUtf8(QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact));
        return out;
    }

    // ---- the clients ---------------------------------------------------------------------------

    // One person's client: their own connection to the gateway, their own
    // session on the database to choose targets from, their own random stream.
    class Client
    {
    public:
        Client(TestManyClients &run, int index, const Person &person)
            : m_run(run), m_index(index), m_person(person), m_http("127.0.0.1", QUrl(run.m_backend.url()).port()),
              m_db(run.m_backend.databaseUrl()), m_random(run.m_seed * 0x9E3779B97F4A7C15ull + quint64(index) + 1)
        {
            m_http.set_keep_alive(true);
            m_http.set_read_timeout(120);
            m_http.set_connection_timeout(10);
        }

        void runUntil(qint64 endUs)
        {
            while (nowMicros() < endUs)
                step();
        }

        QList<Op> ops;

    private:
        TestManyClients &m_run;
        int m_index;
        Person m_person;
        httplib::Client m_http;
        Database m_db;
        std::mt19937_64 m_random;

        static constexpr int kPoolPlants = 120; // living plants at most

        int below(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(m_random)); }
        bool chance(int percent) { return below(100) < percent; }
        template <typename T> const T &pick(const QList<T> &list) { return list.at(below(int(list.size()))); }

        QJsonArray query(const QString &sql, const QVariantList &params = {}) { return m_db.query(sql, params); }

        QStringList column(const QString &sql, const QVariantList &params = {})
        {
            QStringList out;
            for (const QJsonValue &row : query(sql, params))
                out << row.toObject().begin().value().toString();
            return out;
        }

        // The lowest few available tags of a kind: the tags two people reach for at once.
        QStringList lowTags(const QString &kind)
        {
            return column(QStringLiteral("SELECT uid FROM tag_inventory WHERE premises_id = $1 AND tag_type = $2 "
                                         "AND status = 'available' AND (tag_type = 'package' OR tag_pool_id = "
                                         "(SELECT id FROM tag_pools WHERE premises_id = $1 AND is_default LIMIT 1)) "
                                         "ORDER BY uid LIMIT 6"),
                          {m_run.m_farm, kind});
        }

        // Living plants of the pool, one object each (id, grp, stage, space, lot, tag).
        QJsonArray livingPlants()
        {
            return query(QStringLiteral("SELECT id::text AS id, coalesce(batch_id, id)::text AS grp, lifecycle_stage "
                                        "AS stage, location_id::text AS space, lot_id::text AS lot, official_uid AS "
                                        "tag, cultivar_id::text AS cultivar FROM plants WHERE premises_id = $1 AND "
                                        "location_id = ANY ($2::uuid[]) AND deleted_at IS NULL AND lifecycle_stage <> "
                                        "ALL (public.tl_gone_stages()) ORDER BY created_at, id"),
                         {m_run.m_farm, m_run.m_spaces});
        }

        // Stage groups (group, stage, space) of the living plants: what the lot sheets act on.
        QList<QJsonObject> stageGroups(const QStringList &stages = {})
        {
            QList<QJsonObject> out;
            for (const QJsonValue &v :
                 query(QStringLiteral("SELECT coalesce(batch_id, id)::text AS grp, lifecycle_stage AS stage, "
                                      "location_id::text AS space, count(*)::int AS n, min(cultivar_id::text) AS "
                                      "cultivar FROM plants WHERE premises_id = $1 AND location_id = ANY ($2::uuid[]) "
                                      "AND deleted_at IS NULL AND lifecycle_stage <> ALL (public.tl_gone_stages()) "
                                      "AND (cardinality($3::text[]) = 0 OR lifecycle_stage = ANY ($3::text[])) "
                                      "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"),
                       {m_run.m_farm, m_run.m_spaces, stages}))
                out << v.toObject();
            return out;
        }

        QStringList someOf(const QStringList &ids, int most)
        {
            QStringList rest = ids;
            QStringList out;
            const int n = 1 + below(qMin(most, int(rest.size())));
            for (int i = 0; i < n && !rest.isEmpty(); ++i)
                out << rest.takeAt(below(int(rest.size())));
            return out;
        }

        QString otherSpace(const QString &space)
        {
            QStringList others = m_run.m_spaces;
            others.removeAll(space);
            return pick(others);
        }

        // A living stage the group may change to by the stage sheet.
        QString nextStage(const QString &stage)
        {
            static const QHash<QString, QStringList> next{
                {QStringLiteral("seed"), {QStringLiteral("immature")}},
                {QStringLiteral("clone"), {QStringLiteral("immature")}},
                {QStringLiteral("immature"), {QStringLiteral("vegetative"), QStringLiteral("flowering")}},
                {QStringLiteral("vegetative"), {QStringLiteral("flowering")}},
                {QStringLiteral("flowering"), {QStringLiteral("mature")}},
            };
            const QStringList options = next.value(stage);
            return options.isEmpty() ? QString() : pick(options);
        }

        static bool lotStage(const QString &stage)
        {
            return stage == QLatin1String("seed") || stage == QLatin1String("clone") ||
                   stage == QLatin1String("immature");
        }

        void send(const QString &what, const QByteArray &method, const std::string &path, const QJsonObject &body)
        {
            Op op;
            op.client = m_index;
            op.index = int(ops.size());
            op.what = what;
            op.params = body;
            const std::string payload = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
            const httplib::Headers headers{{"apikey", m_run.m_backend.publishableKey().toStdString()},
                                           {"Authorization", "Bearer " + m_person.bearer.toStdString()},
                                           {"Prefer", "return=minimal"}};
            op.sentUs = nowMicros();
            const auto reply = method == "PATCH" ? m_http.Patch(path, headers, payload, "application/json")
                                                 : m_http.Post(path, headers, payload, "application/json");
            op.doneUs = nowMicros();
            if (!reply) {
                op.message = QStringLiteral("no answer: %1").arg(int(reply.error()));
            } else {
                op.status = reply->status;
                op.reply = QByteArray::fromStdString(reply->body);
                const QJsonObject answer = QJsonDocument::fromJson(op.reply).object();
                if (!op.ok()) {
                    op.code = answer.value(QStringLiteral("code")).toString();
                    op.message = answer.value(QStringLiteral("message")).toString();
                }
            }
            m_run.remember(op);
            ops << op;
        }

        void rpc(const QString &name, QJsonObject params)
        {
            send(name, "POST", "/rest/v1/rpc/" + name.toStdString(), params);
        }

        // One random operation on the pool; nothing when it has nothing to act on.
        void step()
        {
            static const QList<QPair<int, void (Client::*)()>> kinds{
                {8, &Client::create},   {6, &Client::move},      {7, &Client::split},  {3, &Client::merge},
                {7, &Client::stage},    {4, &Client::destroy},   {6, &Client::tag},    {5, &Client::untag},
                {5, &Client::harvest},  {3, &Client::wetWeight}, {3, &Client::drying}, {4, &Client::pack},
                {2, &Client::weighBox}, {2, &Client::finish},    {6, &Client::undo},   {5, &Client::enter},
                {5, &Client::verify},
            };
            int total = 0;
            for (const auto &k : kinds)
                total += k.first;
            int roll = below(total);
            for (const auto &k : kinds) {
                if (roll < k.first) {
                    (this->*k.second)();
                    return;
                }
                roll -= k.first;
            }
        }

        void create()
        {
            // The pool stays small, so the people keep meeting on the same plants.
            if (m_db.scalar(QStringLiteral("SELECT count(*)::int FROM plants WHERE location_id = ANY ($1::uuid[]) "
                                           "AND deleted_at IS NULL AND lifecycle_stage <> ALL "
                                           "(public.tl_gone_stages())"),
                            {m_run.m_spaces})
                    .toInt() >= kPoolPlants) {
                destroy();
                return;
            }
            static const QStringList stages{QStringLiteral("clone"), QStringLiteral("immature"),
                                            QStringLiteral("vegetative"), QStringLiteral("flowering")};
            QJsonObject p{{QStringLiteral("p_premises"), m_run.m_farm},
                          {QStringLiteral("p_quantity"), 1 + below(6)},
                          {QStringLiteral("p_stage"), pick(stages)},
                          {QStringLiteral("p_planting_date"), Database::today()},
                          {QStringLiteral("p_location"), pick(m_run.m_spaces)}};
            if (!m_run.m_cultivars.isEmpty() && chance(80))
                p.insert(QStringLiteral("p_cultivar"), pick(m_run.m_cultivars));
            const QStringList tags = lowTags(QStringLiteral("plant"));
            if (!tags.isEmpty() && chance(75))
                p.insert(QStringLiteral("p_start_tag"), pick(tags));
            rpc(QStringLiteral("create_plants"), p);
        }

        void move()
        {
            const QJsonArray plants = livingPlants();
            if (plants.isEmpty())
                return;
            // Plants of one space, as the register's selection moves them.
            const QJsonObject first = plants.at(below(int(plants.size()))).toObject();
            QStringList ids;
            for (const QJsonValue &v : plants)
                if (v.toObject().value(QStringLiteral("space")) == first.value(QStringLiteral("space")))
                    ids << v.toObject().value(QStringLiteral("id")).toString();
            rpc(QStringLiteral("move_plants"),
                {{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(someOf(ids, 4))},
                 {QStringLiteral("p_to_location"), otherSpace(first.value(QStringLiteral("space")).toString())}});
        }

        void split()
        {
            const QList<QJsonObject> groups = stageGroups();
            if (groups.isEmpty())
                return;
            const QJsonObject g = pick(groups);
            const QString stage = g.value(QStringLiteral("stage")).toString();
            const int n = g.value(QStringLiteral("n")).toInt();
            QJsonObject p{{QStringLiteral("p_group_id"), g.value(QStringLiteral("grp"))},
                          {QStringLiteral("p_from_location"), g.value(QStringLiteral("space"))},
                          {QStringLiteral("p_stage"), stage},
                          {QStringLiteral("p_count"), chance(30) ? n : 1 + below(n)},
                          {QStringLiteral("p_to_location"), otherSpace(g.value(QStringLiteral("space")).toString())},
                          {QStringLiteral("p_source"), QStringLiteral("mac")}};
            const QStringList tags = lowTags(QStringLiteral("plant"));
            if (chance(25)) {
                const QString to = nextStage(stage);
                if (!to.isEmpty()) {
                    p.insert(QStringLiteral("p_new_stage"), to);
                    if (lotStage(stage) && !lotStage(to) && !tags.isEmpty())
                        p.insert(QStringLiteral("p_plant_start_tag"), pick(tags));
                }
            }
            if (lotStage(stage) && !tags.isEmpty() && chance(80))
                p.insert(QStringLiteral("p_lot_tag"), pick(tags));
            rpc(QStringLiteral("split_plant_batch"), p);
        }

        void merge()
        {
            // Groups of one space, stage and cultivar, as the merge sheet offers them.
            QHash<QString, QStringList> alike;
            for (const QJsonObject &g : stageGroups())
                alike[g.value(QStringLiteral("space")).toString() + QLatin1Char('|') +
                      g.value(QStringLiteral("stage")).toString() + QLatin1Char('|') +
                      g.value(QStringLiteral("cultivar")).toString()]
                    << g.value(QStringLiteral("grp")).toString();
            QStringList keys;
            for (auto it = alike.cbegin(); it != alike.cend(); ++it)
                if (it.value().size() > 1)
                    keys << it.key();
            if (keys.isEmpty())
                return;
            keys.sort();
            const QString key = pick(keys);
            const QStringList parts = key.split(QLatin1Char('|'));
            const QStringList groups = someOf(alike.value(key), 3);
            if (groups.size() < 2)
                return;
            rpc(QStringLiteral("merge_plant_batches"),
                {{QStringLiteral("p_group_ids"), QJsonArray::fromStringList(groups)},
                 {QStringLiteral("p_location"), parts.at(0)},
                 {QStringLiteral("p_stage"), parts.at(1)},
                 {QStringLiteral("p_primary_group"), groups.first()},
                 {QStringLiteral("p_source"), QStringLiteral("mac")}});
        }

        void stage()
        {
            const QList<QJsonObject> groups = stageGroups();
            if (groups.isEmpty())
                return;
            const QJsonObject g = pick(groups);
            const QString from = g.value(QStringLiteral("stage")).toString();
            const QString to = nextStage(from);
            if (to.isEmpty())
                return;
            QJsonObject p{{QStringLiteral("p_group_id"), g.value(QStringLiteral("grp"))},
                          {QStringLiteral("p_to_stage"), to},
                          {QStringLiteral("p_stage"), from},
                          {QStringLiteral("p_from_location"), g.value(QStringLiteral("space"))},
                          {QStringLiteral("p_source"), QStringLiteral("mac")}};
            if (chance(40))
                p.insert(QStringLiteral("p_count"), 1 + below(g.value(QStringLiteral("n")).toInt()));
            const QStringList tags = lowTags(QStringLiteral("plant"));
            if (lotStage(from) && !lotStage(to) && !tags.isEmpty())
                p.insert(QStringLiteral("p_plant_start_tag"), pick(tags));
            rpc(QStringLiteral("change_batch_stage"), p);
        }

        void destroy()
        {
            const QString reason = QStringLiteral("Powdery mildew on the leaves.");
            if (chance(50)) {
                // Single plants, as the plant screen destroys them.
                const QJsonArray plants = livingPlants();
                if (plants.isEmpty())
                    return;
                QStringList ids;
                for (const QJsonValue &v : plants)
                    ids << v.toObject().value(QStringLiteral("id")).toString();
                rpc(QStringLiteral("update_plant_stage"),
                    {{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(someOf(ids, 2))},
                     {QStringLiteral("p_to_stage"), QStringLiteral("destroyed")},
                     {QStringLiteral("p_source"), QStringLiteral("mac")},
                     {QStringLiteral("p_reason"), reason}});
                return;
            }
            const QList<QJsonObject> groups = stageGroups();
            if (groups.isEmpty())
                return;
            const QJsonObject g = pick(groups);
            QJsonObject p{{QStringLiteral("p_group_id"), g.value(QStringLiteral("grp"))},
                          {QStringLiteral("p_to_stage"), QStringLiteral("destroyed")},
                          {QStringLiteral("p_stage"), g.value(QStringLiteral("stage"))},
                          {QStringLiteral("p_from_location"), g.value(QStringLiteral("space"))},
                          {QStringLiteral("p_source"), QStringLiteral("mac")},
                          {QStringLiteral("p_reason"), reason}};
            if (chance(50))
                p.insert(QStringLiteral("p_count"), 1 + below(g.value(QStringLiteral("n")).toInt()));
            rpc(QStringLiteral("change_batch_stage"), p);
        }

        void tag()
        {
            QStringList untagged;
            for (const QJsonValue &v : livingPlants()) {
                const QJsonObject o = v.toObject();
                if (o.value(QStringLiteral("tag")).toString().isEmpty() && o.value(QStringLiteral("lot")).isNull())
                    untagged << o.value(QStringLiteral("id")).toString();
            }
            const QStringList tags = lowTags(QStringLiteral("plant"));
            if (untagged.isEmpty() || tags.isEmpty())
                return;
            rpc(QStringLiteral("bulk_assign_tags"),
                {{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(someOf(untagged, 5))},
                 {QStringLiteral("p_dry_run"), false},
                 {QStringLiteral("p_start_tag"), pick(tags)},
                 {QStringLiteral("p_source"), QStringLiteral("mac")}});
        }

        void untag()
        {
            QStringList tagged;
            for (const QJsonValue &v : livingPlants()) {
                const QJsonObject o = v.toObject();
                if (!o.value(QStringLiteral("tag")).toString().isEmpty() || !o.value(QStringLiteral("lot")).isNull())
                    tagged << o.value(QStringLiteral("id")).toString();
            }
            if (tagged.isEmpty())
                return;
            // One plant from its screen (its own tag, or out of its lot), or the register's selection.
            if (chance(50))
                rpc(QStringLiteral("unassign_plant_tag"),
                    {{QStringLiteral("p_plant"), pick(tagged)}, {QStringLiteral("p_source"), QStringLiteral("mac")}});
            else
                rpc(QStringLiteral("unassign_plant_tags"),
                    {{QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(someOf(tagged, 4))},
                     {QStringLiteral("p_dry_run"), false},
                     {QStringLiteral("p_source"), QStringLiteral("mac")}});
        }

        QString harvestName() { return QStringLiteral("MC-%1-%2-%3").arg(m_index).arg(ops.size()).arg(below(1000)); }

        void harvest()
        {
            static const QStringList ripe{QStringLiteral("flowering"), QStringLiteral("mature")};
            if (chance(50)) {
                const QList<QJsonObject> groups = stageGroups(ripe);
                if (groups.isEmpty())
                    return;
                const QJsonObject g = pick(groups);
                QJsonObject p{{QStringLiteral("p_group_id"), g.value(QStringLiteral("grp"))},
                              {QStringLiteral("p_batch_name"), harvestName()},
                              {QStringLiteral("p_stage"), g.value(QStringLiteral("stage"))},
                              {QStringLiteral("p_from_location"), g.value(QStringLiteral("space"))},
                              {QStringLiteral("p_harvest_location"), m_run.m_harvestSpace},
                              {QStringLiteral("p_source"), QStringLiteral("mac")}};
                if (chance(50)) {
                    p.insert(QStringLiteral("p_wet_weight_g"), 500 + below(5000));
                    p.insert(QStringLiteral("p_wet_weight_is_estimate"), false);
                }
                rpc(QStringLiteral("harvest_batch"), p);
                return;
            }
            QStringList ids;
            for (const QJsonValue &v : livingPlants())
                if (ripe.contains(v.toObject().value(QStringLiteral("stage")).toString()))
                    ids << v.toObject().value(QStringLiteral("id")).toString();
            if (ids.isEmpty())
                return;
            QJsonObject p{{QStringLiteral("p_org"), m_run.m_org},
                          {QStringLiteral("p_premises"), m_run.m_farm},
                          {QStringLiteral("p_batch_name"), harvestName()},
                          {QStringLiteral("p_plant_ids"), QJsonArray::fromStringList(someOf(ids, 4))},
                          {QStringLiteral("p_harvest_location"), m_run.m_harvestSpace}};
            if (chance(50)) {
                p.insert(QStringLiteral("p_wet_weight_g"), 500 + below(5000));
                p.insert(QStringLiteral("p_wet_weight_is_estimate"), chance(30));
            }
            rpc(QStringLiteral("create_harvest"), p);
        }

        // A harvest of this run, open or not (a finished one is refused in words).
        QJsonObject someHarvest()
        {
            const QJsonArray harvests =
                query(QStringLiteral("SELECT id::text AS id, status, selected_wet_weight_g AS wet FROM harvest_batches "
                                     "WHERE premises_id = $1 AND created_at >= to_timestamp(0) + $2::bigint * "
                                     "interval '1 microsecond' ORDER BY created_at DESC LIMIT 6"),
                      {m_run.m_farm, m_run.m_startUs});
            return harvests.isEmpty() ? QJsonObject() : harvests.at(below(int(harvests.size()))).toObject();
        }

        void wetWeight()
        {
            const QJsonObject h = someHarvest();
            if (h.isEmpty())
                return;
            rpc(QStringLiteral("record_wet_weight"), {{QStringLiteral("p_harvest"), h.value(QStringLiteral("id"))},
                                                      {QStringLiteral("p_kind"), QStringLiteral("full_batch")},
                                                      {QStringLiteral("p_total_weight_g"), 800 + below(6000)},
                                                      {QStringLiteral("p_is_estimate"), chance(20)}});
        }

        void drying()
        {
            const QJsonObject h = someHarvest();
            if (h.isEmpty())
                return;
            rpc(QStringLiteral("assign_drying_placement"),
                {{QStringLiteral("p_harvest"), h.value(QStringLiteral("id"))},
                 {QStringLiteral("p_location"), m_run.m_dryingSpace}});
        }

        void pack()
        {
            const QJsonObject h = someHarvest();
            const QStringList tags = lowTags(QStringLiteral("package"));
            if (h.isEmpty() || tags.isEmpty())
                return;
            const int boxes = 1 + below(3);
            QJsonArray given;
            if (chance(50)) {
                given.append(pick(tags)); // one tag for every box
            } else {
                for (int i = 0; i < boxes; ++i)
                    given.append(pick(tags));
            }
            QJsonObject p{{QStringLiteral("p_harvest"), h.value(QStringLiteral("id"))},
                          {QStringLiteral("p_box_count"), boxes},
                          {QStringLiteral("p_tags"), given}};
            if (chance(50)) {
                QJsonArray weights;
                for (int i = 0; i < boxes; ++i)
                    weights.append(100 + below(400));
                p.insert(QStringLiteral("p_box_weights_g"), weights);
            }
            rpc(QStringLiteral("pack_harvest"), p);
        }

        void weighBox()
        {
            const QStringList boxes = column(
                QStringLiteral("SELECT b.id::text FROM harvest_boxes b JOIN harvest_batches h ON h.id = b.harvest_id "
                               "WHERE h.premises_id = $1 AND h.created_at >= to_timestamp(0) + $2::bigint * "
                               "interval '1 microsecond' ORDER BY b.packed_at DESC LIMIT 6"),
                {m_run.m_farm, m_run.m_startUs});
            if (boxes.isEmpty())
                return;
            rpc(QStringLiteral("record_box_weight"),
                {{QStringLiteral("p_box"), pick(boxes)}, {QStringLiteral("p_weight_g"), 100 + below(400)}});
        }

        void finish()
        {
            const QJsonObject h = someHarvest();
            if (h.isEmpty())
                return;
            const double wet = h.value(QStringLiteral("wet")).toDouble(1000);
            rpc(QStringLiteral("finish_harvest"), {{QStringLiteral("p_harvest"), h.value(QStringLiteral("id"))},
                                                   {QStringLiteral("p_dry_weight_g"), qRound(wet * 0.2)},
                                                   {QStringLiteral("p_waste_weight_g"), qRound(wet * 0.1)}});
        }

        void undo()
        {
            const QStringList entries = column(
                QStringLiteral("SELECT id::text FROM history_operations WHERE premises_id = $1 AND undoable AND NOT "
                               "undone AND occurred_at >= to_timestamp(0) + $2::bigint * interval '1 microsecond' "
                               "ORDER BY occurred_at DESC, id LIMIT 8"),
                {m_run.m_farm, m_run.m_startUs});
            if (entries.isEmpty())
                return;
            rpc(QStringLiteral("undo_history_entry"),
                {{QStringLiteral("p_bulk"), pick(entries)}, {QStringLiteral("p_source"), QStringLiteral("mac")}});
        }

        void patchQueue(const QString &what, const QString &column, const QString &condition)
        {
            const QStringList entries = this->column(
                QStringLiteral("SELECT id::text FROM metrc_submission_queue WHERE premises_id = $1 AND created_at >= "
                               "to_timestamp(0) + $2::bigint * interval '1 microsecond' AND status NOT IN "
                               "('superseded', 'not_required', 'verified') AND ") +
                    condition + QStringLiteral(" ORDER BY created_at DESC LIMIT 8"),
                {m_run.m_farm, m_run.m_startUs});
            if (entries.isEmpty())
                return;
            const QString id = pick(entries);
            send(what, "PATCH", "/rest/v1/metrc_submission_queue?id=eq." + id.toStdString(),
                 {{column, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
            ops.last().params.insert(QStringLiteral("id"), id);
        }

        void enter()
        {
            patchQueue(QStringLiteral("enter"), QStringLiteral("manually_entered_at"),
                       QStringLiteral("manually_entered_at IS NULL"));
        }

        void verify()
        {
            patchQueue(QStringLiteral("verify"), QStringLiteral("verified_at"),
                       QStringLiteral("manually_entered_at IS NOT NULL AND verified_at IS NULL"));
        }
    };

    void remember(const Op &op)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_lastOps.push_back(op.line());
        if (m_lastOps.size() > 40)
            m_lastOps.pop_front();
    }

    // The seed, the breach and the last operations, on stderr.
    void report(const QString &what, const QStringList &lines)
    {
        qWarning().noquote() << QStringLiteral("BREACH (seed %1): %2").arg(m_seed).arg(what);
        for (const QString &l : lines.mid(0, 30))
            qWarning().noquote() << "   " << l;
        if (lines.size() > 30)
            qWarning().noquote() << QStringLiteral("    ... %1 rows in all").arg(lines.size());
    }

    void reportLastOps()
    {
        qWarning().noquote() << QStringLiteral("Last operations (replay with TL_MANYCLIENTS_SEED=%1):").arg(m_seed);
        for (const QString &l : m_lastOps)
            qWarning().noquote() << "   " << l;
    }

    static bool isSentence(const QString &message)
    {
        const QString m = message.trimmed();
        if (m.size() < 8 || !(m.at(0).isUpper() || m.at(0).isDigit()))
            return false;
        const QChar last = m.back();
        return last == QLatin1Char('.') || last == QLatin1Char('?') || last == QLatin1Char('!') ||
               last == QLatin1Char('"') || last == QChar(0x201D);
    }

    // The procedures that record a history entry when they succeed.
    static bool recordsHistory(const QString &what)
    {
        return what != QLatin1String("record_box_weight") && what != QLatin1String("enter") &&
               what != QLatin1String("verify");
    }

    Person signIn(const QString &role)
    {
        for (const LocalBackend::Credential &c : m_backend.credentials()) {
            if (c.role != role || !c.email.contains(QLatin1String("greenvalley")))
                continue;
            httplib::Client http("127.0.0.1", QUrl(m_backend.url()).port());
            const auto reply = http.Post(
                "/auth/v1/token?grant_type=password", {{"apikey", m_backend.publishableKey().toStdString()}},
                QJsonDocument(QJsonObject{{QStringLiteral("email"), c.email}, {QStringLiteral("password"), c.password}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString(),
                "application/json");
            if (!reply || reply->status != 200)
                return {};
            const QJsonObject session = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
            return {role, session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                    session.value(QStringLiteral("access_token")).toString()};
        }
        return {};
    }

    // The crew operator unlocked with their PIN on a device the Manager signed in.
    Person unlockCrew(const Person &device)
    {
        const QString operatorId =
            text(QStringLiteral("SELECT id::text FROM crew_operators WHERE organization_id = $1 AND display_name = "
                                "'Rosa'"),
                 {m_org});
        httplib::Client http("127.0.0.1", QUrl(m_backend.url()).port());
        const auto reply = http.Post("/functions/v1/crew-pin-unlock",
                                     {{"apikey", m_backend.publishableKey().toStdString()},
                                      {"Authorization", "Bearer " + device.bearer.toStdString()}},
                                     QJsonDocument(QJsonObject{{QStringLiteral("operator_id"), operatorId},
                                                               {QStringLiteral("pin"), m_backend.crewPin()}})
                                         .toJson(QJsonDocument::Compact)
                                         .toStdString(),
                                     "application/json");
        if (!reply || reply->status != 200)
            return {};
        const QJsonObject session = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
        return {QStringLiteral("Crew operator"),
                session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                session.value(QStringLiteral("access_token")).toString()};
    }

    // ---- the checks ----------------------------------------------------------------------------

    // A person's history entries nearest to a moment: their type and when, in ms from it.
    QString nearestHistory(const QString &userId, qint64 atUs)
    {
        QStringList out;
        for (const QJsonValue &v : db().query(
                 QStringLiteral("SELECT type, round(extract(epoch FROM occurred_at - (to_timestamp(0) + $2::bigint * "
                                "interval '1 microsecond')) * 1000)::text AS ms FROM history_operations WHERE "
                                "actor_id = $1 ORDER BY abs(extract(epoch FROM occurred_at - (to_timestamp(0) + "
                                "$2::bigint * interval '1 microsecond'))) LIMIT 3"),
                 {userId, atUs}))
            out << v.toObject().value(QStringLiteral("type")).toString() + QLatin1Char('@') +
                       v.toObject().value(QStringLiteral("ms")).toString();
        return out.join(QStringLiteral(", "));
    }

    // The record's invariants as the database states them (tl_record_faults), and
    // what the queue and the harvests owe the run's operations: one line per breach.
    QStringList recordBreaches()
    {
        QStringList out;
        for (const QJsonValue &v :
             db().query(QStringLiteral("SELECT invariant, detail FROM public.tl_record_faults($1::uuid)"), {m_org}))
            out << v.toObject().value(QStringLiteral("invariant")).toString() + QStringLiteral(": ") +
                       v.toObject().value(QStringLiteral("detail")).toString();
        const QList<QPair<QString, QString>> checks{
            {QStringLiteral("a harvest counts the plants it holds"),
             QStringLiteral("SELECT h.id, h.batch_name, h.source_plant_count, count(p.id) AS plants FROM "
                            "harvest_batches h LEFT JOIN plants p ON p.harvest_id = h.id AND p.deleted_at IS NULL "
                            "WHERE h.organization_id = $1 AND h.premises_id = $2 AND h.created_at >= to_timestamp(0) "
                            "+ $3::bigint * interval '1 microsecond' GROUP BY h.id "
                            "HAVING h.source_plant_count IS DISTINCT FROM count(p.id)::int")},
            {QStringLiteral("a stage entry names its place"),
             QStringLiteral("SELECT q.id, q.event_type, q.payload FROM metrc_submission_queue q WHERE "
                            "q.organization_id = $1 AND q.premises_id = $2 AND q.created_at >= to_timestamp(0) + "
                            "$3::bigint * interval '1 microsecond' AND q.event_type = 'plant_stage_changed' AND "
                            "jsonb_typeof(q.payload -> 'locations') IS DISTINCT FROM 'array'")},
        };
        for (const auto &[name, sql] : checks)
            for (const QString &row : rows(db(), sql, {m_org, m_farm, m_startUs}))
                out << name + QStringLiteral(": ") + row;
        return out;
    }

private slots:
    void initTestCase()
    {
        m_seed = qEnvironmentVariableIsSet("TL_MANYCLIENTS_SEED")
                     ? qEnvironmentVariable("TL_MANYCLIENTS_SEED").toULongLong(nullptr, 0)
                     : QRandomGenerator::global()->generate64() % 1000000000000ull;
        if (qEnvironmentVariableIsSet("TL_MANYCLIENTS_SECONDS"))
            m_seconds = qMax(1, qEnvironmentVariableIntValue("TL_MANYCLIENTS_SECONDS"));
        qInfo().noquote() << QStringLiteral("many clients: seed %1, %2 s (TL_MANYCLIENTS_SEED, TL_MANYCLIENTS_SECONDS)")
                                 .arg(m_seed)
                                 .arg(m_seconds);
        QVERIFY(m_backend.start());
        m_org = text(QStringLiteral("SELECT id::text FROM organizations WHERE name = 'Green Valley Cultivation'"));
        m_farm = text(QStringLiteral("SELECT id::text FROM premises WHERE name = 'North Field Farm'"));
        QVERIFY(!m_org.isEmpty() && !m_farm.isEmpty());
        // The pool: three growing spaces of their own, so the clients meet on few plants.
        for (int i = 1; i <= 3; ++i) {
            const QString id = Database::newId();
            db().exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, "
                                     "purposes) VALUES ($1, $2, $3, $4, 'indoor_canopy', '{growing}')"),
                      {id, m_org, m_farm, QStringLiteral("Pool Bed %1").arg(i)});
            m_spaces << id;
        }
        const auto space = [&](const QString &name) {
            return text(QStringLiteral("SELECT id::text FROM locations WHERE premises_id = $1 AND name = $2"),
                        {m_farm, name});
        };
        m_dryingSpace = space(QStringLiteral("Drying Room"));
        m_harvestSpace = space(QStringLiteral("Processing Room"));
        QVERIFY(!m_dryingSpace.isEmpty() && !m_harvestSpace.isEmpty());
        for (const QJsonValue &row : db().query(
                 QStringLiteral("SELECT id::text AS id FROM cultivars WHERE organization_id = $1 AND (premises_id IS "
                                "NULL OR premises_id = $2) ORDER BY name LIMIT 3"),
                 {m_org, m_farm}))
            m_cultivars << row.toObject().value(QStringLiteral("id")).toString();

        for (const QString &role : {QStringLiteral("Owner"), QStringLiteral("Manager"), QStringLiteral("Cultivator")}) {
            m_people << signIn(role);
            QVERIFY2(!m_people.last().bearer.isEmpty(), qPrintable(role));
        }
        m_people << unlockCrew(m_people.at(1));
        QVERIFY2(!m_people.last().bearer.isEmpty(), "the crew operator could not be unlocked");
    }

    void manyPeopleKeepTheRecordTrue()
    {
        // What was already wrong in the demo data is not the run's doing.
        const QStringList before = recordBreaches();
        m_startUs = nowMicros();
        const qint64 endUs = m_startUs + qint64(m_seconds) * 1000000;
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < m_people.size(); ++i)
            clients.push_back(std::make_unique<Client>(*this, i, m_people.at(i)));
        std::vector<std::thread> threads;
        for (auto &c : clients)
            threads.emplace_back([&c, endUs] { c->runUntil(endUs); });
        for (std::thread &t : threads)
            t.join();
        for (auto &c : clients)
            m_ops += c->ops;

        bool failed = false;
        // Every answer: a success, or a refusal in words.
        QStringList faults;
        QStringList caught; // refused by the database's own invariant checks
        QStringList slow;
        int successes = 0;
        QMap<QString, QPair<int, int>> tally; // what -> (successes, refusals)
        QHash<QString, int> refusals;         // sentence -> how often
        for (const Op &op : std::as_const(m_ops)) {
            if (op.ok()) {
                ++successes;
                ++tally[op.what].first;
            } else {
                ++tally[op.what].second;
            }
            if (!op.ok() && !op.refusedInWords())
                faults << op.line();
            else if (!op.ok())
                ++refusals[op.message.left(90)];
            if (!op.ok() && op.message.startsWith(QLatin1String("Nothing was changed, because afterwards")))
                caught << op.line();
            if (op.doneUs - op.sentUs > 15000000)
                slow << op.line();
        }
        QStringList summary;
        for (auto it = tally.cbegin(); it != tally.cend(); ++it)
            summary << QStringLiteral("%1 %2/%3").arg(it.key()).arg(it.value().first).arg(it.value().second);
        qInfo().noquote() << QStringLiteral("many clients: %1 requests, %2 succeeded; per procedure (done/refused): %3")
                                 .arg(m_ops.size())
                                 .arg(successes)
                                 .arg(summary.join(QStringLiteral(", ")));
        QList<QPair<int, QString>> common;
        for (auto it = refusals.cbegin(); it != refusals.cend(); ++it)
            common.append({it.value(), it.key()});
        std::sort(common.begin(), common.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[count, sentence] : common.mid(0, 25))
            qInfo().noquote() << QStringLiteral("    refused %1 times: %2").arg(count).arg(sentence);
        if (!faults.isEmpty()) {
            report(QStringLiteral("answers that are no success and no refusal in words"), faults);
            failed = true;
        }
        // The checks at commit are the last line: a procedure that reaches them
        // tried to leave the record untrue, and should have refused in its own words
        // (or done it right) before.
        if (!caught.isEmpty()) {
            report(QStringLiteral("operations that would have broken the record (refused at commit)"), caught);
            failed = true;
        }
        if (!slow.isEmpty()) {
            report(QStringLiteral("requests that stalled (over 15 s)"), slow);
            failed = true;
        }

        // The record's invariants, beyond what the demo data held before.
        QStringList breaches;
        for (const QString &b : recordBreaches())
            if (!before.contains(b))
                breaches << b;
        if (!breaches.isEmpty()) {
            report(QStringLiteral("the record's invariants"), breaches);
            failed = true;
        }

        // A history entry for every success, none for a refusal: each person acts one
        // request at a time, so their entries fall in their request's time.
        Database &d = db();
        QStringList history;
        for (const Op &op : std::as_const(m_ops)) {
            if (!recordsHistory(op.what))
                continue;
            const int entries = d.scalar(QStringLiteral("SELECT count(*)::int FROM history_operations WHERE "
                                                        "actor_id = $1 AND occurred_at BETWEEN to_timestamp(0) + "
                                                        "$2::bigint * interval '1 microsecond' AND to_timestamp(0) + "
                                                        "$3::bigint * interval '1 microsecond'"),
                                         {m_people.at(op.client).userId, op.sentUs, op.doneUs})
                                    .toInt();
            if ((op.ok() && !op.changedNothing()) != (entries > 0))
                history << QStringLiteral("%1 history entries for: %2; the person's entries nearest in time: %3")
                               .arg(entries)
                               .arg(op.line(), nearestHistory(m_people.at(op.client).userId, op.sentUs));
        }
        if (!history.isEmpty()) {
            report(QStringLiteral("history that does not match the answers"), history);
            failed = true;
        }

        // Each plant operation that reaches the state system has its entries.
        const QStringList missing = rows(
            d,
            QStringLiteral("SELECT o.id, o.type, o.plant_count FROM history_operations o WHERE o.premises_id = $2 "
                           "AND o.organization_id = $1 AND o.kind = 'plant' AND o.occurred_at >= to_timestamp(0) + "
                           "$3::bigint * interval '1 microsecond' AND o.type IN ('planted', 'moved', 'split', "
                           "'stage_change', 'destroyed') AND NOT EXISTS (SELECT 1 FROM metrc_submission_queue q "
                           "WHERE q.source_entity_type = 'history_operations' AND q.source_entity_id = o.id::text)"),
            {m_org, m_farm, m_startUs});
        if (!missing.isEmpty()) {
            report(QStringLiteral("operations without their queue entries"), missing);
            failed = true;
        }

        // Each harvest of the run: its boxes and its entries, as its successful
        // packings and finishing made them (an entry of each, the boxes counted).
        struct Owed
        {
            int boxes = 0;
            int packings = 0;
            int finished = 0;
        };
        QHash<QString, Owed> owed;
        for (const Op &op : std::as_const(m_ops)) {
            if (!op.ok())
                continue;
            Owed &o = owed[op.params.value(QStringLiteral("p_harvest")).toString()];
            if (op.what == QLatin1String("pack_harvest")) {
                o.boxes += op.params.value(QStringLiteral("p_box_count")).toInt();
                ++o.packings;
            } else if (op.what == QLatin1String("finish_harvest")) {
                ++o.finished;
            }
        }
        QStringList harvests;
        for (const QJsonValue &v : d.query(
                 QStringLiteral("SELECT h.id::text AS id, h.batch_name AS name, (SELECT count(*)::int FROM "
                                "harvest_boxes b WHERE b.harvest_id = h.id) AS boxes, (SELECT count(*)::int FROM "
                                "metrc_submission_queue q WHERE q.source_entity_type = 'harvest_batches' AND "
                                "q.source_entity_id = h.id::text AND q.event_type = 'harvest_created') AS created, "
                                "(SELECT count(*)::int FROM metrc_submission_queue q WHERE q.source_entity_type = "
                                "'harvest_batches' AND q.source_entity_id = h.id::text AND q.event_type = "
                                "'package_created') AS packed, (SELECT count(*)::int FROM metrc_submission_queue q "
                                "WHERE q.source_entity_type = 'harvest_batches' AND q.source_entity_id = h.id::text "
                                "AND q.event_type = 'harvest_finished') AS finished FROM harvest_batches h WHERE "
                                "h.premises_id = $1 AND h.created_at >= to_timestamp(0) + $2::bigint * interval "
                                "'1 microsecond'"),
                 {m_farm, m_startUs})) {
            const QJsonObject h = v.toObject();
            const Owed o = owed.value(h.value(QStringLiteral("id")).toString());
            const auto count = [&](const char *key) { return h.value(QLatin1String(key)).toInt(); };
            if (count("boxes") != o.boxes || count("created") != 1 || count("packed") != o.packings ||
                count("finished") != o.finished)
                harvests << QStringLiteral("harvest %1: %2 boxes (%3 packed), entries: %4 created, %5 packages "
                                           "(%6 packings), %7 finished (%8 finishings)")
                                .arg(h.value(QStringLiteral("name")).toString())
                                .arg(count("boxes"))
                                .arg(o.boxes)
                                .arg(count("created"))
                                .arg(count("packed"))
                                .arg(o.packings)
                                .arg(count("finished"))
                                .arg(o.finished);
        }
        if (!harvests.isEmpty()) {
            report(QStringLiteral("harvests whose boxes or entries differ from what was done"), harvests);
            failed = true;
        }

        if (failed)
            reportLastOps();
        QVERIFY2(!failed, qPrintable(QStringLiteral("the run with seed %1 broke the record (see above)").arg(m_seed)));
        QVERIFY2(successes > 0, "no operation succeeded");
    }
};

TL_TEST_GUILESS_MAIN(TestManyClients)
#include "tst_manyclients.moc"
