#include "HttpClient.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Schema.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// Every foreign key a client may write must point into the writer's own
// organization (and farm, for targets that always have one), and a foreign id is
// answered exactly like a missing one. The cases come from the database's catalog:
// every single-column foreign key whose column the request role may insert or
// update, so a new table or column is covered without touching this test.
class TestReferences : public QObject
{
    Q_OBJECT

private:
    struct Side
    {
        OrgFixture::Member member;
        QString farm;
        QString otherFarm;
        QString membership;
    };

    // A client-writable foreign key: the written column and the row it names.
    struct Case
    {
        QString table;
        QString column;
        QString refSchema;
        QString refTable;
        bool insert = false;
        bool update = false;
    };

    LocalBackend m_backend;
    Side m_home;
    Side m_foreign;
    Schema m_schema;
    QList<Case> m_cases;
    std::unique_ptr<HttpClient> m_client;
    int m_counter = 0;

    const Case &caseOf(const QString &table, const QString &column) const
    {
        for (const Case &c : m_cases)
            if (c.table == table && c.column == column)
                return c;
        qFatal("no case %s.%s", qPrintable(table), qPrintable(column));
    }

    // Where the row's organization is read from when the table has no organization_id of its own.
    QString parentColumn(Database &db, const QString &table)
    {
        return db.scalar(QStringLiteral("SELECT parent_column FROM public.tl_parent_of($1)"), {table}).toString();
    }

    // A value the column's own CHECK accepts: the first literal it lists, when it lists some.
    QJsonValue textValue(Database &db, const QString &table, const QString &column)
    {
        const auto checks = db.queryRaw(
            QStringLiteral("SELECT pg_get_constraintdef(k.oid) FROM pg_constraint k "
                           "JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY (k.conkey) "
                           "WHERE k.conrelid = ('public.' || quote_ident($1))::regclass AND k.contype = 'c' "
                           "AND a.attname = $2"),
            {table, column});
        static const QRegularExpression listed(QStringLiteral("ANY \\(ARRAY\\['([^']*)'"));
        for (const QVariantList &check : checks) {
            const auto m = listed.match(check.value(0).toString());
            if (m.hasMatch())
                return m.captured(1);
        }
        return QStringLiteral("v%1").arg(++m_counter);
    }

    // Column values of a new row of `table` on `side`'s farm (or `farm`): every required
    // column, and every foreign key pointing at a row of the same side.
    // Only the required foreign keys when `allKeys` is false (rows written as targets),
    // which also keeps cycles between tables from recursing.
    QJsonObject values(Database &db, const QString &table, const Side &side, const QString &farm, bool allKeys = true)
    {
        const TableInfo *info = m_schema.table(table);
        QJsonObject row;
        for (const ColumnInfo &c : info->columns) {
            const Case *fk = nullptr;
            for (const Case &k : m_cases)
                if (k.table == table && k.column == c.name)
                    fk = &k;
            QString refSchema;
            QString refTable;
            if (fk) {
                refSchema = fk->refSchema;
                refTable = fk->refTable;
            } else {
                for (const ForeignKey &k : info->foreignKeys) {
                    if (k.column == c.name) {
                        refSchema = QStringLiteral("public");
                        refTable = k.refTable;
                    }
                }
                if (refTable.isEmpty()) {
                    const auto users = db.queryRaw(
                        QStringLiteral("SELECT 1 FROM pg_constraint k JOIN pg_attribute a ON a.attrelid = k.conrelid "
                                       "AND a.attnum = k.conkey[1] WHERE k.contype = 'f' "
                                       "AND k.conrelid = ('public.' || quote_ident($1))::regclass AND a.attname = $2 "
                                       "AND k.confrelid = 'auth.users'::regclass"),
                        {table, c.name});
                    if (!users.isEmpty()) {
                        refSchema = QStringLiteral("auth");
                        refTable = QStringLiteral("users");
                    }
                }
            }
            if (c.primaryKey && refTable.isEmpty()) {
                row.insert(c.name, Database::newId());
                continue;
            }
            if (!refTable.isEmpty()) {
                if ((refSchema == QLatin1String("public") && refTable == table) || (!allKeys && !c.notNull))
                    continue; // a row of its own table: left empty in the template
                row.insert(c.name, target(db, refSchema, refTable, side, farm));
                continue;
            }
            const bool number = c.type == LogicalType::Integer || c.type == LogicalType::Real;
            if ((!c.notNull || c.hasDefault) && !(allKeys && number && !c.hasDefault))
                continue;
            switch (c.type) {
            case LogicalType::Integer:
            case LogicalType::Real:
                row.insert(c.name, 1);
                break;
            case LogicalType::Boolean:
                row.insert(c.name, false);
                break;
            case LogicalType::Json:
                row.insert(c.name, QJsonObject{{"areas", QJsonArray()}});
                break;
            case LogicalType::Date:
                row.insert(c.name, QStringLiteral("2026-01-01"));
                break;
            case LogicalType::Timestamp:
                row.insert(c.name, Database::now());
                break;
            case LogicalType::Uuid:
                row.insert(c.name, Database::newId());
                break;
            case LogicalType::Text:
                if (c.name.contains(QLatin1String("path")))
                    row.insert(c.name, storedPath(table, side.member.orgId, farm));
                else
                    row.insert(c.name, textValue(db, table, c.name));
                break;
            }
        }
        return row;
    }

    // A stored file's path as each table's rows name them: under the organization,
    // and for some tables under the farm or a fixed folder of it.
    QString storedPath(const QString &table, const QString &org, const QString &farm)
    {
        const int n = ++m_counter;
        if (table == QLatin1String("plant_diagnoses"))
            return QStringLiteral("org/%1/plant-diagnosis/v%2.jpg").arg(org).arg(n);
        if (table == QLatin1String("site_plan_sources"))
            return QStringLiteral("org/%1/%2/v%3.png").arg(org, farm).arg(n);
        return QStringLiteral("org/%1/v%2").arg(org).arg(n);
    }

    // The id of a row of `table` belonging to `side`, written directly when needed.
    QString target(Database &db, const QString &refSchema, const QString &table, const Side &side, const QString &farm)
    {
        if (refSchema == QLatin1String("auth") && table == QLatin1String("users"))
            return side.member.userId;
        if (table == QLatin1String("organizations"))
            return side.member.orgId;
        if (table == QLatin1String("premises"))
            return farm;
        if (table == QLatin1String("organization_memberships"))
            return side.membership;
        const QString existing =
            db.scalar(QStringLiteral("SELECT id::text FROM \"%1\" WHERE organization_id = $1 LIMIT 1").arg(table),
                      {side.member.orgId})
                .toString();
        const TableInfo *info = m_schema.table(table);
        const bool onFarm = info->hasColumn(QStringLiteral("premises_id"));
        // Roles are new each time, so that granting one never repeats a grant.
        if (!existing.isEmpty() && !onFarm && table != QLatin1String("roles"))
            return existing;
        if (onFarm) {
            const QString sameFarm =
                db.scalar(QStringLiteral("SELECT id::text FROM \"%1\" WHERE premises_id = $1 LIMIT 1").arg(table),
                          {farm})
                    .toString();
            if (!sameFarm.isEmpty())
                return sameFarm;
        }
        return insert(db, table, values(db, table, side, farm, false));
    }

    QString insert(Database &db, const QString &table, const QJsonObject &row)
    {
        QStringList columns;
        QStringList marks;
        QVariantList params;
        const TableInfo *info = m_schema.table(table);
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            columns.append(QLatin1Char('"') + it.key() + QLatin1Char('"'));
            marks.append(QLatin1Char('$') + QString::number(marks.size() + 1));
            const ColumnInfo *c = info->column(it.key());
            params.append(
                c && c->type == LogicalType::Json
                    ? QVariant(QString::fromUtf8(QJsonDocument(it.value().toObject()).toJson(QJsonDocument::Compact)))
                    : it.value().toVariant());
        }
        db.exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                    .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                params);
        return row.value(QStringLiteral("id")).toString();
    }

    // Every single-column foreign key of a public table whose column the request role may
    // insert or update, but the row's own organization and the parent row it belongs to.
    QList<Case> loadCases(Database &db)
    {
        QList<Case> out;
        const auto rows = db.queryRaw(
            QStringLiteral("SELECT c.relname::text, a.attname::text, rn.nspname::text, r.relname::text, "
                           "has_column_privilege('authenticated', c.oid, a.attnum, 'INSERT'), "
                           "has_column_privilege('authenticated', c.oid, a.attnum, 'UPDATE') "
                           "FROM pg_constraint k "
                           "JOIN pg_class c ON c.oid = k.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "JOIN pg_class r ON r.oid = k.confrelid JOIN pg_namespace rn ON rn.oid = r.relnamespace "
                           "JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = k.conkey[1] "
                           "WHERE k.contype = 'f' AND n.nspname = 'public' AND cardinality(k.conkey) = 1 "
                           "AND a.attname <> 'organization_id' "
                           "ORDER BY 1, 2"));
        for (const QVariantList &row : rows) {
            Case c{row.at(0).toString(), row.at(1).toString(), row.at(2).toString(),
                   row.at(3).toString(), row.at(4).toBool(),   row.at(5).toBool()};
            if (c.column == parentColumn(db, c.table))
                continue;
            out.append(c);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        {
            Database &db = m_backend.database();
            auto side = [&](const QString &name) {
                Side s;
                s.member = OrgFixture::addOrganization(db, name, {});
                db.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) "
                                       "SELECT r.id, p.id FROM roles r, permissions p WHERE r.organization_id = $1"),
                        {s.member.orgId});
                s.farm = OrgFixture::addFarm(db, s.member.orgId, name + QStringLiteral(" North"));
                s.otherFarm = OrgFixture::addFarm(db, s.member.orgId, name + QStringLiteral(" South"));
                s.membership =
                    db.scalar(QStringLiteral("SELECT id::text FROM organization_memberships WHERE user_id = $1"),
                              {s.member.userId})
                        .toString();
                return s;
            };
            m_home = side(QStringLiteral("Home"));
            m_foreign = side(QStringLiteral("Foreign"));
            m_schema = Schema::load(db);
            m_cases = loadCases(db);
        }
        QVERIFY(m_backend.start({}, false));
        m_client = std::make_unique<HttpClient>(m_backend.url(), m_backend.publishableKey());
        QVERIFY(!m_client->signIn(m_home.member.email, m_home.member.password).isNull());
    }

    void everyWrittenForeignKeyStaysInTheOrganization_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("isInsert");
        int count = 0;
        for (const Case &c : std::as_const(m_cases)) {
            if (c.insert)
                QTest::addRow("%s.%s insert", qPrintable(c.table), qPrintable(c.column)) << c.table << c.column << true;
            if (c.update)
                QTest::addRow("%s.%s update", qPrintable(c.table), qPrintable(c.column))
                    << c.table << c.column << false;
            count += int(c.insert) + int(c.update);
        }
        QVERIFY(count > 10);
    }

    void everyWrittenForeignKeyStaysInTheOrganization()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(bool, isInsert);
        Database &db = m_backend.database();
        const Case &fk = caseOf(table, column);
        const TableInfo *info = m_schema.table(table);
        const bool selfReference = fk.refSchema == QLatin1String("public") && fk.refTable == table;
        QJsonObject home;
        QString foreign;
        QString otherFarm; // a row of the home organization on its other farm
        {
            Database::Transaction tx(db);
            home = values(db, table, m_home, m_home.farm);
            foreign = target(db, fk.refSchema, fk.refTable, m_foreign, m_foreign.farm);
            const TableInfo *ref = fk.refSchema == QLatin1String("public") ? m_schema.table(fk.refTable) : nullptr;
            if (ref && ref->column(QStringLiteral("premises_id")) &&
                ref->column(QStringLiteral("premises_id"))->notNull && info->hasColumn(QStringLiteral("premises_id")) &&
                !selfReference)
                otherFarm = target(db, fk.refSchema, fk.refTable, m_home, m_home.otherFarm);
            tx.commit();
        }
        if (selfReference) {
            // A row pointing at another row of its own table: the home target is an existing row.
            home.insert(column, target(db, fk.refSchema, table, m_home, m_home.farm));
            foreign = target(db, fk.refSchema, table, m_foreign, m_foreign.farm);
            if (info->hasColumn(QStringLiteral("premises_id")) && info->column(QStringLiteral("premises_id"))->notNull)
                otherFarm = target(db, fk.refSchema, table, m_home, m_home.otherFarm);
        }
        const QString path = QStringLiteral("/rest/v1/") + table;
        // Rows of the home organization (or home parent row) pointing at `value`.
        const QString parent = parentColumn(db, table);
        const QString owner =
            info->hasColumn(QStringLiteral("organization_id")) ? QStringLiteral("organization_id") : parent;
        QVERIFY2(!owner.isEmpty(), qPrintable(table + QStringLiteral(" belongs to no organization")));
        const QString ownerValue =
            owner == QLatin1String("organization_id") ? m_home.member.orgId : home.value(owner).toString();
        auto stored = [&](const QString &value) {
            return db
                .scalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = $1 AND \"%3\" = $2")
                            .arg(table, column, owner),
                        {value, ownerValue})
                .toInteger();
        };
        QStringList refused{foreign, Database::newId()};
        if (!otherFarm.isEmpty())
            refused.append(otherFarm);

        // A missing id and a foreign one are answered alike.
        QByteArray firstError;
        // Refused as any other write the caller may not make, never as a key conflict
        // that would tell a foreign row from a missing one by its wording elsewhere.
        auto refusal = [](const HttpReply &reply) {
            return reply.status == 403 &&
                   reply.json().toObject().value(QStringLiteral("code")).toString() == QLatin1String("42501");
        };
        auto sameAnswer = [&](const HttpReply &reply) {
            QJsonObject error = reply.json().toObject();
            error.remove(QStringLiteral("details"));
            const QByteArray text =
                QJsonDocument(error).toJson(QJsonDocument::Compact) + ' ' + QByteArray::number(reply.status);
            if (firstError.isEmpty())
                firstError = text;
            return text == firstError;
        };

        if (isInsert) {
            // Columns a client may not name when it creates a row are left to the server.
            for (const Case &k : std::as_const(m_cases))
                if (k.table == table && !k.insert && k.column != column)
                    home.remove(k.column);
            // Nor those the client role may not insert at all (a table whose rows the
            // server numbers and fills, with a column grant for what the app sends).
            for (const QString &name : home.keys())
                if (!db.scalar(QStringLiteral("SELECT has_column_privilege('authenticated', "
                                              "('public.' || quote_ident($1))::regclass, $2, 'INSERT')::int"),
                               {table, name})
                         .toInteger())
                    home.remove(name);
            const bool namesId =
                db.scalar(QStringLiteral("SELECT has_column_privilege('authenticated', "
                                         "('public.' || quote_ident($1))::regclass, 'id', 'INSERT')::int"),
                          {table})
                    .toInteger() == 1;
            for (const QString &value : refused) {
                QJsonObject row = home;
                if (namesId)
                    row.insert(QStringLiteral("id"), Database::newId());
                row.insert(column, value);
                const HttpReply reply = m_client->postJson(path, row);
                QVERIFY2(refusal(reply), qPrintable(QString::number(reply.status) + QLatin1Char(' ') + reply.body));
                QVERIFY2(sameAnswer(reply), reply.body.constData());
                QCOMPARE(stored(value), 0);
            }
            // The same row with the home organization's target is written.
            const HttpReply reply = m_client->postJson(path, home);
            QVERIFY2(reply.status == 201, reply.body.constData());
            return;
        }
        // An update: a home row, then its column pointed elsewhere.
        const QString id = home.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            QSKIP("rows without an id are written by insert only");
        insert(db, table, home);
        const QString query = path + QStringLiteral("?id=eq.") + id;
        // A column a client writes only together with another: a task's completer comes with its completion.
        const QJsonObject companion = table == QLatin1String("tasks") && column == QLatin1String("completed_by")
                                          ? QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}}
                                          : QJsonObject();
        auto patchOf = [&](const QJsonValue &value) {
            QJsonObject body = companion;
            body.insert(column, value);
            return body;
        };
        for (const QString &value : refused) {
            const HttpReply reply = m_client->patchJson(query, patchOf(value));
            QVERIFY2(refusal(reply), qPrintable(QString::number(reply.status) + QLatin1Char(' ') + reply.body));
            QVERIFY2(sameAnswer(reply), reply.body.constData());
            QCOMPARE(stored(value), 0);
        }
        const HttpReply reply = m_client->patchJson(query, patchOf(home.value(column)));
        QVERIFY2(reply.status == 204, reply.body.constData());
    }
};

TL_TEST_GUILESS_MAIN(TestReferences)
#include "tst_references.moc"
