#include "ApiError.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Policies.h"
#include "References.h"
#include "Schema.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Every foreign key a client may write must point into the writer's own
// organization (and farm, for targets that always have one). The cases are
// generated from the backend's schema and access rules, so a new table or column
// is covered without touching this test.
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

    LocalBackend m_backend;
    Side m_home;
    Side m_foreign;
    Schema m_schema;
    std::unique_ptr<HttpClient> m_client;
    int m_counter = 0;

    QString tableSql(Database &db, const QString &table)
    {
        return db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {table}).toString();
    }

    // A value the column's own CHECK accepts: the first listed literal, when it lists some.
    QJsonValue textValue(Database &db, const QString &table, const QString &column)
    {
        const QString sql = tableSql(db, table);
        const QString listed = QStringLiteral("CHECK (%1 IN ('").arg(column);
        const qsizetype at = sql.indexOf(listed);
        if (at >= 0) {
            const qsizetype start = at + listed.size();
            return sql.mid(start, sql.indexOf(QLatin1Char('\''), start) - start);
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
            const ForeignKey *fk = nullptr;
            for (const ForeignKey &k : info->foreignKeys)
                if (k.column == c.name)
                    fk = &k;
            if (c.primaryKey && !fk) {
                row.insert(c.name, Database::newId());
                continue;
            }
            if (fk) {
                if (fk->refTable == table || (!allKeys && !c.notNull))
                    continue; // a row of its own table: left empty in the template
                row.insert(c.name, target(db, fk->refTable, side, farm));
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
                    row.insert(c.name, QStringLiteral("org/%1/v%2").arg(side.member.orgId).arg(++m_counter));
                else
                    row.insert(c.name, textValue(db, table, c.name));
                break;
            }
        }
        return row;
    }

    // The id of a row of `table` belonging to `side`, written directly when needed.
    QString target(Database &db, const QString &table, const Side &side, const QString &farm)
    {
        if (table == QLatin1String("organizations"))
            return side.member.orgId;
        if (table == QLatin1String("users"))
            return side.member.userId;
        if (table == QLatin1String("premises"))
            return farm;
        if (table == QLatin1String("organization_memberships"))
            return side.membership;
        const QString existing =
            db.scalar(QStringLiteral("SELECT id FROM \"%1\" WHERE organization_id = ? LIMIT 1").arg(table),
                      {side.member.orgId})
                .toString();
        const TableInfo *info = m_schema.table(table);
        const bool onFarm = info->hasColumn(QStringLiteral("premises_id"));
        // Roles are new each time, so that granting one never repeats a grant.
        if (!existing.isEmpty() && !onFarm && table != QLatin1String("roles"))
            return existing;
        if (onFarm) {
            const QString sameFarm =
                db.scalar(QStringLiteral("SELECT id FROM \"%1\" WHERE premises_id = ? LIMIT 1").arg(table), {farm})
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
            marks.append(QStringLiteral("?"));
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

    // Client-writable foreign keys: (table, column, insert or update).
    struct Case
    {
        QString table;
        QString column;
        bool insert;
    };
    QList<Case> cases() const
    {
        QList<Case> out;
        for (const QString &table : Policies::tables()) {
            const TablePolicy *policy = Policies::find(table);
            const TableInfo *info = m_schema.table(table);
            if (!info || info->isView)
                continue;
            for (const ForeignKey &fk : info->foreignKeys) {
                if (fk.column == QLatin1String("organization_id") || fk.column == policy->parentColumn ||
                    fk.column == policy->userColumn || Policies::actorColumns().contains(fk.column))
                    continue;
                if (policy->insert)
                    out.append({table, fk.column, true});
                const bool updatable = policy->updatableColumns.isEmpty()
                                           ? fk.column != QLatin1String("id")
                                           : policy->updatableColumns.contains(fk.column);
                if (policy->update && updatable && policy->scope != TablePolicy::Scope::Profiles)
                    out.append({table, fk.column, false});
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        {
            Database db(m_backend.databaseFile());
            auto side = [&](const QString &name) {
                Side s;
                s.member = OrgFixture::addOrganization(db, name, {});
                db.exec(QStringLiteral("INSERT INTO role_permissions SELECT r.id, p.id FROM roles r, permissions p "
                                       "WHERE r.organization_id = ?"),
                        {s.member.orgId});
                s.farm = OrgFixture::addFarm(db, s.member.orgId, name + QStringLiteral(" North"));
                s.otherFarm = OrgFixture::addFarm(db, s.member.orgId, name + QStringLiteral(" South"));
                s.membership = db.scalar(QStringLiteral("SELECT id FROM organization_memberships WHERE user_id = ?"),
                                         {s.member.userId})
                                   .toString();
                return s;
            };
            m_home = side(QStringLiteral("Home"));
            m_foreign = side(QStringLiteral("Foreign"));
            m_schema = Schema::load(db);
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
        const QList<Case> all = cases();
        QVERIFY(all.size() > 10);
        for (const Case &c : all)
            QTest::addRow("%s.%s %s", qPrintable(c.table), qPrintable(c.column), c.insert ? "insert" : "update")
                << c.table << c.column << c.insert;
    }

    void everyWrittenForeignKeyStaysInTheOrganization()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(bool, isInsert);
        Database db(m_backend.databaseFile());
        db.execScript(QStringLiteral("PRAGMA busy_timeout = 5000"));
        const TableInfo *info = m_schema.table(table);
        QString refTable;
        for (const ForeignKey &fk : info->foreignKeys)
            if (fk.column == column)
                refTable = fk.refTable;
        QJsonObject home;
        QString foreign;
        QString otherFarm; // a row of the home organization on its other farm
        {
            Database::Transaction tx(db);
            home = values(db, table, m_home, m_home.farm);
            foreign = target(db, refTable, m_foreign, m_foreign.farm);
            const TableInfo *ref = m_schema.table(refTable);
            if (ref && ref->column(QStringLiteral("premises_id")) &&
                ref->column(QStringLiteral("premises_id"))->notNull && info->hasColumn(QStringLiteral("premises_id")) &&
                refTable != table)
                otherFarm = target(db, refTable, m_home, m_home.otherFarm);
            tx.commit();
        }
        if (refTable == table) {
            // A row pointing at another row of its own table: the home target is an existing row.
            home.insert(column, target(db, table, m_home, m_home.farm));
            foreign = target(db, table, m_foreign, m_foreign.farm);
            if (info->hasColumn(QStringLiteral("premises_id")) && info->column(QStringLiteral("premises_id"))->notNull)
                otherFarm = target(db, table, m_home, m_home.otherFarm);
        }
        const QString path = QStringLiteral("/rest/v1/") + table;
        // Rows of the home organization (or home parent row) pointing at `value`.
        const TablePolicy *policy = Policies::find(table);
        const QString owner = info->hasColumn(QStringLiteral("organization_id")) ? QStringLiteral("organization_id")
                                                                                 : policy->parentColumn;
        const QString ownerValue =
            owner == QLatin1String("organization_id") ? m_home.member.orgId : home.value(owner).toString();
        auto stored = [&](const QString &value) {
            return db
                .scalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = ? AND \"%3\" = ?")
                            .arg(table, column, owner),
                        {value, ownerValue})
                .toInteger();
        };
        QStringList refused{foreign, Database::newId()};
        if (!otherFarm.isEmpty())
            refused.append(otherFarm);

        if (isInsert) {
            for (const QString &value : refused) {
                QJsonObject row = home;
                row.insert(QStringLiteral("id"), Database::newId());
                row.insert(column, value);
                const HttpReply reply = m_client->postJson(path, row);
                QVERIFY2(reply.status == 403 || reply.status == 409,
                         qPrintable(QString::number(reply.status) + QLatin1Char(' ') + reply.body));
                QCOMPARE(stored(value), 0);
            }
            // The same row with the home organization's target is written.
            const HttpReply reply = m_client->postJson(path, home);
            QVERIFY2(reply.status == 201, reply.body.constData());
            return;
        }
        // An update: a home row, then its column pointed elsewhere.
        QString id = home.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            QSKIP("rows without an id are written by insert only");
        insert(db, table, home);
        const QString query = path + QStringLiteral("?id=eq.") + id;
        QByteArray foreignError;
        for (const QString &value : refused) {
            const HttpReply reply = m_client->patchJson(query, QJsonObject{{column, value}});
            QVERIFY2(reply.status == 403 || reply.status == 409,
                     qPrintable(QString::number(reply.status) + QLatin1Char(' ') + reply.body));
            QCOMPARE(stored(value), 0);
            // A missing id and a foreign one are answered alike.
            QJsonObject error = reply.json().toObject();
            error.remove(QStringLiteral("details"));
            const QByteArray text =
                QJsonDocument(error).toJson(QJsonDocument::Compact) + QByteArray::number(reply.status);
            if (foreignError.isEmpty())
                foreignError = text;
            QCOMPARE(text, foreignError);
        }
        const HttpReply reply = m_client->patchJson(query, QJsonObject{{column, home.value(column)}});
        QVERIFY2(reply.status == 204, reply.body.constData());
    }

    void proceduresUseTheSameRule()
    {
        Database db(m_backend.databaseFile());
        QVERIFY(References::belongs(db, QStringLiteral("premises"), m_home.farm, m_home.member.orgId));
        QVERIFY(!References::belongs(db, QStringLiteral("premises"), m_foreign.farm, m_home.member.orgId));
        QVERIFY(References::belongs(db, QStringLiteral("users"), m_home.member.userId, m_home.member.orgId));
        QVERIFY(!References::belongs(db, QStringLiteral("users"), m_foreign.member.userId, m_home.member.orgId));
        QVERIFY(!References::belongs(db, QStringLiteral("premises"), Database::newId(), m_home.member.orgId));
        bool refusedAsMissing = false;
        try {
            References::require(db, QStringLiteral("plants"), QStringLiteral("premises_id"), QStringLiteral("premises"),
                                m_foreign.farm, m_home.member.orgId);
        } catch (const ApiError &e) {
            refusedAsMissing = e.status() == 409 && e.body().value("code") == QStringLiteral("23503");
        }
        QVERIFY(refusedAsMissing);
    }
};

TL_TEST_GUILESS_MAIN(TestReferences)
#include "tst_references.moc"
