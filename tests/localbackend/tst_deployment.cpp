#include "Database.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

// A deployment done as the README's deployment section says, on the test run's
// cluster: a fresh database whose owner is no superuser, the superuser step, the
// load, the gateway, the first organization and its people made by the admin
// commands, their sign-ins, the first farm and the overview's counts; then a
// second gateway on the same database, sharing the secrets and stored files.
class TestDeployment : public QObject
{
    Q_OBJECT

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // A program run to its end; `input` goes to its standard input, `env` adds variables.
    static Run run(const QString &program, const QStringList &args, const QByteArray &input = {},
                   const QList<QPair<QString, QString>> &env = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TILMORA_ADMIN_PASSWORD"));
        for (const auto &[name, value] : env)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return {};
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    Run admin(const QStringList &args, const QByteArray &input = {}, const QList<QPair<QString, QString>> &env = {})
    {
        return run(QStringLiteral(TL_LOCALBACKEND_BIN),
                   QStringList{QStringLiteral("admin")} + args + QStringList{QStringLiteral("--database"), m_ownerUrl},
                   input, env);
    }

    static QJsonValue rpc(HttpClient &client, const QString &name, const QJsonObject &params, int *status)
    {
        const HttpReply reply = client.postJson(QStringLiteral("/rest/v1/rpc/") + name, params);
        *status = reply.status;
        return reply.json();
    }

    static bool signedIn(HttpClient &client, const QString &email, const QString &password)
    {
        return client.signIn(email, password).toObject().contains(QStringLiteral("access_token"));
    }

    // The living plant counts of the organization as the client reads them: farm id -> count.
    QMap<QString, qint64> livingCounts(HttpClient &client, int *status)
    {
        QMap<QString, qint64> out;
        const QJsonValue counts =
            rpc(client, QStringLiteral("get_living_plant_counts_by_premises"), {{"p_org", m_org}}, status);
        if (*status == 200 && !counts.isArray())
            *status = -1;
        for (const QJsonValue &row : counts.toArray())
            out.insert(row[QStringLiteral("premises_id")].toString(), row[QStringLiteral("living_count")].toInteger());
        return out;
    }

    static QJsonObject refresh(HttpClient &client, const QString &token, int *status)
    {
        const HttpReply reply = client.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                                QJsonObject{{"refresh_token", token}});
        *status = reply.status;
        return reply.json().toObject();
    }

    QString m_database;
    QString m_owner;
    QString m_ownerUrl;
    LocalBackend m_first;
    LocalBackend m_second;
    QString m_org;
    QString m_farm;
    const QString m_ownerPassword = QStringLiteral("owner pass 1");
    const QString m_growerPassword = QStringLiteral("grower pass 2");

private slots:
    void initTestCase()
    {
        if (!LocalBackend::hasTestCluster())
            QSKIP("needs the test run's database cluster (run it through ctest)");
        const QString tag = QStringLiteral("%1_%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
        // Only [a-z0-9_]: both names are spliced into the statements below.
        m_database = QStringLiteral("tl_deploy_") + tag;
        m_owner = QStringLiteral("tl_owner_") + tag;
        Database superuser(LocalBackend::clusterConninfo(QStringLiteral("postgres")));
        superuser.execScript(QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEROLE NOCREATEDB").arg(m_owner));
        superuser.execScript(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(m_database, m_owner));
        m_ownerUrl = LocalBackend::clusterConninfo(m_database, m_owner);
    }

    void cleanupTestCase()
    {
        m_second.stop();
        m_first.stop();
        if (m_database.isEmpty())
            return;
        Database superuser(LocalBackend::clusterConninfo(QStringLiteral("postgres")));
        superuser.execScript(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
        superuser.execScript(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_owner));
    }

    void loadsAsTheOwnerAfterTheSuperuserStep()
    {
        const QString load = QStringLiteral(TL_SOURCE_DIR "/supabase/local/load");
        // Before the superuser step the owner may not take the request roles: the loader says what to do.
        Run loaded = run(load, {m_ownerUrl});
        QCOMPARE(loaded.exitCode, 1);
        QVERIFY2(loaded.err.contains(QStringLiteral("supabase/local/roles.sql")), qPrintable(loaded.err));

        const Run roles = run(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                                                       LocalBackend::clusterConninfo(m_database), QStringLiteral("-f"),
                                                       QStringLiteral(TL_SOURCE_DIR "/supabase/local/roles.sql")});
        QVERIFY2(roles.exitCode == 0, qPrintable(roles.err));

        loaded = run(load, {m_ownerUrl});
        QVERIFY2(loaded.exitCode == 0, qPrintable(loaded.err));
        const int files = int(QDir(QStringLiteral(TL_SOURCE_DIR "/supabase/migrations"))
                                  .entryList({QStringLiteral("*.sql")}, QDir::Files)
                                  .size());
        QVERIFY2(loaded.out.contains(QStringLiteral("%1 migration(s) applied").arg(files)), qPrintable(loaded.out));
        // Loading again finds everything recorded.
        loaded = run(load, {m_ownerUrl});
        QVERIFY2(loaded.out.contains(QStringLiteral("0 migration(s) applied")), qPrintable(loaded.out + loaded.err));

        Database owner(m_ownerUrl);
        QCOMPARE(owner.scalar(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")).toBool(),
                 false);
        QCOMPARE(owner.scalar(QStringLiteral("SELECT count(*) FROM supabase_migrations.schema_migrations")).toInteger(),
                 files);
        // Everything the owner loaded is the owner's.
        QCOMPARE(owner
                     .scalar(QStringLiteral("SELECT pg_get_userbyid(relowner) FROM pg_class "
                                            "WHERE oid = 'public.organizations'::regclass"))
                     .toString(),
                 m_owner);
    }

    void theGatewayTakesTheLoadedDatabaseAsItIs()
    {
        // Applying the first migration again would fail and stop the start.
        QVERIFY(m_first.start({QStringLiteral("--database"), m_ownerUrl}, false));
    }

    void adminCommandsMakeTheFirstOrganization()
    {
        Run made =
            admin({QStringLiteral("create-organization"), QStringLiteral("--name"), QStringLiteral("Green Acres"),
                   QStringLiteral("--owner-email"), QStringLiteral(" Ana@GreenAcres.example "),
                   QStringLiteral("--owner-name"), QStringLiteral("Ana Ruiz")},
                  {}, {{QStringLiteral("TILMORA_ADMIN_PASSWORD"), m_ownerPassword}});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QVERIFY2(made.out.contains(QStringLiteral("organization \"Green Acres\"")), qPrintable(made.out));
        QVERIFY2(made.out.contains(QStringLiteral("Owner, Manager, Cultivator, Employee, Viewer")),
                 qPrintable(made.out));
        QVERIFY2(made.out.contains(QStringLiteral("owner ana@greenacres.example (Ana Ruiz): new account")),
                 qPrintable(made.out));

        Database owner(m_ownerUrl);
        m_org = owner.scalar(QStringLiteral("SELECT id FROM organizations WHERE name = 'Green Acres'")).toString();
        QVERIFY(!m_org.isEmpty());
        // The password is stored only as a hash.
        QVERIFY(!owner
                     .scalar(QStringLiteral("SELECT encrypted_password FROM auth.users WHERE email = $1"),
                             {QStringLiteral("ana@greenacres.example")})
                     .toString()
                     .contains(m_ownerPassword));

        // The same name again (in other letter case) is refused, and changes nothing.
        made = admin({QStringLiteral("create-organization"), QStringLiteral("--name"), QStringLiteral("green acres"),
                      QStringLiteral("--owner-email"), QStringLiteral("other@greenacres.example"),
                      QStringLiteral("--owner-name"), QStringLiteral("Other")},
                     "another password\n");
        QCOMPARE(made.exitCode, 1);
        QVERIFY2(made.err.contains(QStringLiteral("already exists")), qPrintable(made.err));
        QCOMPARE(owner.scalar(QStringLiteral("SELECT count(*) FROM organizations")).toInteger(), 1);
        QCOMPARE(owner.scalar(QStringLiteral("SELECT count(*) FROM auth.users")).toInteger(), 1);

        // A password is never taken from the command line, and a short one is refused.
        made =
            admin({QStringLiteral("set-password"), QStringLiteral("--email"), QStringLiteral("ana@greenacres.example"),
                   QStringLiteral("--password"), QStringLiteral("in the open")});
        QCOMPARE(made.exitCode, 2);
        made =
            admin({QStringLiteral("set-password"), QStringLiteral("--email"), QStringLiteral("ana@greenacres.example")},
                  "short\n");
        QCOMPARE(made.exitCode, 1);
        QVERIFY2(made.err.contains(QStringLiteral("at least 8 characters")), qPrintable(made.err));
    }

    void theOwnerSignsInAndAddsTheFirstFarm()
    {
        HttpClient owner(m_first.url(), m_first.publishableKey());
        QVERIFY(signedIn(owner, QStringLiteral("ana@greenacres.example"), m_ownerPassword));
        // Before the first farm the overview's counts read as nothing, not as a refusal.
        int status = 0;
        QCOMPARE(livingCounts(owner, &status), (QMap<QString, qint64>{}));
        QCOMPARE(status, 200);
        rpc(owner, QStringLiteral("get_overview_summary"), {{"p_org", m_org}}, &status);
        QCOMPARE(status, 200);

        const HttpReply farm = owner.postJson(QStringLiteral("/rest/v1/premises"),
                                              QJsonObject{{"organization_id", m_org}, {"name", "North Farm"}},
                                              {{"Prefer", "return=representation"}});
        QVERIFY2(farm.status == 201, farm.body.constData());
        m_farm = farm.json().toArray().first().toObject().value("id").toString();
        QVERIFY(!m_farm.isEmpty());
        QCOMPARE(livingCounts(owner, &status), (QMap<QString, qint64>{{m_farm, 0}}));
        QCOMPARE(status, 200);
    }

    void aMemberIsAddedOnOneFarm()
    {
        // The password from standard input.
        Run added =
            admin({QStringLiteral("add-member"), QStringLiteral("--organization"), QStringLiteral("Green Acres"),
                   QStringLiteral("--email"), QStringLiteral("ben@greenacres.example"), QStringLiteral("--name"),
                   QStringLiteral("Ben Ortiz"), QStringLiteral("--role"), QStringLiteral("cultivator"),
                   QStringLiteral("--farm"), QStringLiteral("North Farm")},
                  m_growerPassword.toUtf8() + '\n');
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
        QVERIFY2(added.out.contains(QStringLiteral("member ben@greenacres.example (Ben Ortiz): new account")),
                 qPrintable(added.out));
        QVERIFY2(added.out.contains(QStringLiteral("role Cultivator of \"Green Acres\" on the farm \"North Farm\"")),
                 qPrintable(added.out));

        // Plain refusals: the same member again, a role or farm the organization lacks.
        const QStringList again{QStringLiteral("add-member"),
                                QStringLiteral("--organization"),
                                m_org,
                                QStringLiteral("--email"),
                                QStringLiteral("ben@greenacres.example"),
                                QStringLiteral("--name"),
                                QStringLiteral("Ben Ortiz"),
                                QStringLiteral("--role"),
                                QStringLiteral("Viewer")};
        added = admin(again, "whatever password\n");
        QCOMPARE(added.exitCode, 1);
        QVERIFY2(added.err.contains(QStringLiteral("already has a membership")), qPrintable(added.err));
        added = admin({QStringLiteral("add-member"), QStringLiteral("--organization"), QStringLiteral("Green Acres"),
                       QStringLiteral("--email"), QStringLiteral("cy@greenacres.example"), QStringLiteral("--name"),
                       QStringLiteral("Cy"), QStringLiteral("--role"), QStringLiteral("Gardener")},
                      "whatever password\n");
        QCOMPARE(added.exitCode, 1);
        QVERIFY2(added.err.contains(QStringLiteral("no role named \"Gardener\"")), qPrintable(added.err));
        added = admin({QStringLiteral("add-member"), QStringLiteral("--organization"), QStringLiteral("Green Acres"),
                       QStringLiteral("--email"), QStringLiteral("cy@greenacres.example"), QStringLiteral("--name"),
                       QStringLiteral("Cy"), QStringLiteral("--role"), QStringLiteral("Viewer"),
                       QStringLiteral("--farm"), QStringLiteral("South Farm")},
                      "whatever password\n");
        QCOMPARE(added.exitCode, 1);
        QVERIFY2(added.err.contains(QStringLiteral("South Farm")), qPrintable(added.err));
        QCOMPARE(Database(m_ownerUrl)
                     .scalar(QStringLiteral("SELECT count(*) FROM auth.users WHERE email = 'cy@greenacres.example'"))
                     .toInteger(),
                 0);

        HttpClient grower(m_first.url(), m_first.publishableKey());
        QVERIFY(signedIn(grower, QStringLiteral("ben@greenacres.example"), m_growerPassword));
        int status = 0;
        QCOMPARE(livingCounts(grower, &status), (QMap<QString, qint64>{{m_farm, 0}}));
        QCOMPARE(status, 200);

        // A reset password works at once, and only the new one.
        QCOMPARE(
            admin({QStringLiteral("set-password"), QStringLiteral("--email"), QStringLiteral("ben@greenacres.example")},
                  {}, {{QStringLiteral("TILMORA_ADMIN_PASSWORD"), QStringLiteral("a fresh password")}})
                .exitCode,
            0);
        HttpClient later(m_first.url(), m_first.publishableKey());
        QVERIFY(!signedIn(later, QStringLiteral("ben@greenacres.example"), m_growerPassword));
        QVERIFY(signedIn(later, QStringLiteral("ben@greenacres.example"), QStringLiteral("a fresh password")));
    }

    void aSecondGatewayServesTheSameOrganization()
    {
        // The second gateway shares the first one's secrets and stored files.
        QDir().mkpath(m_first.dataDir() + QStringLiteral("/storage"));
        for (const QString &secret : {QStringLiteral("jwt.secret"), QStringLiteral("storage.secret")})
            QVERIFY(QFile::copy(m_first.dataDir() + QLatin1Char('/') + secret,
                                m_second.dataDir() + QLatin1Char('/') + secret));
        QVERIFY(QFile::link(m_first.dataDir() + QStringLiteral("/storage"),
                            m_second.dataDir() + QStringLiteral("/storage")));
        QVERIFY(m_second.start({QStringLiteral("--database"), m_ownerUrl}, false));

        HttpClient one(m_first.url(), m_first.publishableKey());
        const QJsonObject session = one.signIn(QStringLiteral("ana@greenacres.example"), m_ownerPassword).toObject();
        QVERIFY(!session.isEmpty());
        HttpClient two(m_second.url(), m_second.publishableKey());
        two.setBearer(one.bearer());
        // A session made on one is accepted by the other.
        int status = 0;
        QCOMPARE(livingCounts(two, &status), (QMap<QString, qint64>{{m_farm, 0}}));
        QCOMPARE(status, 200);

        // A file uploaded through one downloads through the other.
        const QString path = QStringLiteral("org/%1/documents/licence.txt").arg(m_org);
        const QByteArray bytes("licence scan\n");
        QCOMPARE(one.send("POST", QStringLiteral("/storage/v1/object/documents/") + path, bytes,
                          {{"Content-Type", "text/plain"}})
                     .status,
                 200);
        const HttpReply link =
            two.postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{{"expiresIn", 60}});
        QCOMPARE(link.status, 200);
        HttpClient anonymous(m_second.url());
        const HttpReply download =
            anonymous.get(QStringLiteral("/storage/v1") + link.json().toObject().value("signedURL").toString());
        QCOMPARE(download.status, 200);
        QCOMPARE(download.body, bytes);

        // Two overlapping refreshes of one token, answered by different gateways, get the
        // same successor: neither signs the client out.
        const QString token = session.value("refresh_token").toString();
        const QJsonObject next = refresh(one, token, &status);
        QCOMPARE(status, 200);
        const QJsonObject overlapping = refresh(two, token, &status);
        QCOMPARE(status, 200);
        QCOMPARE(overlapping.value("refresh_token"), next.value("refresh_token"));

        // A sign-out on one ends the session on both: its refresh token works on neither.
        one.setBearer(next.value("access_token").toString());
        QCOMPARE(one.send("POST", QStringLiteral("/auth/v1/logout")).status, 204);
        refresh(two, next.value("refresh_token").toString(), &status);
        QCOMPARE(status, 400);
        refresh(one, next.value("refresh_token").toString(), &status);
        QCOMPARE(status, 400);
    }
};

TL_TEST_GUILESS_MAIN(TestDeployment)
#include "tst_deployment.moc"
