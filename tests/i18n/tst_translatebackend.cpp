#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TestMain.h"
#include "backend/ClientError.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"

#include <QCoroTask>
#include <QStandardPaths>
#include <QtTest>

// The `translate` function of the local backend, and the translator against it.
class TestTranslateBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;

    static QJsonObject call(QJsonObject body)
    {
        const QByteArray bytes = QCoro::waitFor(SupabaseClient::shared().invokeFunction(
            QStringLiteral("translate"), std::move(body), std::chrono::seconds(120)));
        return QJsonDocument::fromJson(bytes).object().value(QStringLiteral("translations")).toObject();
    }

    // The status of a refused call, 0 when it succeeded. The catch lives inside the
    // coroutine: QCoro::waitFor does not hand an exception back to its caller.
    static QCoro::Task<int> refusedWith(QJsonObject body)
    {
        try {
            co_await SupabaseClient::shared().invokeFunction(QStringLiteral("translate"), std::move(body),
                                                             std::chrono::seconds(120));
        } catch (const ClientError &e) {
            co_return e.status();
        }
        co_return 0;
    }
    static int refusal(QJsonObject body) { return QCoro::waitFor(refusedWith(std::move(body))); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QSettings().clear();
        OrgFixture::Member who;
        {
            Database &db = m_backend.database();
            who = OrgFixture::addOrganization(db, QStringLiteral("Grower"), {});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        QCoro::waitFor(SupabaseClient::shared().signIn(who.email, who.password));
    }

    void translatesIntoSpanishInOneRun()
    {
        QStringList texts;
        for (int i = 0; i < 200; ++i)
            texts.append(QStringLiteral("The plants %1").arg(i));
        texts[0] = QStringLiteral("Water the plants");
        texts[1] = QStringLiteral("Zyxqwv");           // no such word: unchanged
        texts[2] = QStringLiteral("Plants & <trees>"); // markup characters survive
        texts[3] = QStringLiteral("Line one\nline two");
        texts[4] = QStringLiteral("Good afternoon");               // from the reviewed memory
        texts[5] = QStringLiteral("12 Metrc entries are overdue"); // a template of the memory
        const QJsonObject t = call({{"texts", QJsonArray::fromStringList(texts)}, {"target", "es"}});
        QCOMPARE(t.size(), 200);
        QCOMPARE(t.value("Water the plants").toString(), QStringLiteral("Agua las plantas"));
        QCOMPARE(t.value("Zyxqwv").toString(), QStringLiteral("Zyxqwv"));
        QVERIFY(t.value("Plants & <trees>").toString().contains(QStringLiteral("&")));
        QVERIFY(t.value("Plants & <trees>").toString().contains(QStringLiteral("<")));
        QVERIFY(t.value("The plants 7").toString().contains(QStringLiteral("plantas 7")));
        QCOMPARE(t.value("Good afternoon").toString(), QStringLiteral("Buenas tardes"));
        QCOMPARE(t.value("12 Metrc entries are overdue").toString(), QStringLiteral("12 entradas de Metrc vencidas"));
    }

    void englishComesBackUnchanged()
    {
        const QJsonObject t = call({{"texts", QJsonArray{"Farms"}}, {"target", "en"}, {"org_id", "x"}});
        QCOMPARE(t, QJsonObject({{"Farms", "Farms"}}));
    }

    void malformedRequestsAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QJsonArray tooMany;
        for (int i = 0; i < 201; ++i)
            tooMany.append(QStringLiteral("Text %1").arg(i));
        QTest::newRow("201 texts") << QJsonObject{{"texts", tooMany}, {"target", "es"}};
        QTest::newRow("no texts") << QJsonObject{{"texts", QJsonArray()}, {"target", "es"}};
        QTest::newRow("texts not a list") << QJsonObject{{"texts", "Farms"}, {"target", "es"}};
        QTest::newRow("a number among texts") << QJsonObject{{"texts", QJsonArray{"Farms", 3}}, {"target", "es"}};
        QTest::newRow("no target") << QJsonObject{{"texts", QJsonArray{"Farms"}}};
        QTest::newRow("org id not text") << QJsonObject{
            {"texts", QJsonArray{"Farms"}}, {"target", "es"}, {"org_id", 3}};
    }
    void malformedRequestsAreRefused()
    {
        QFETCH(QJsonObject, body);
        QCOMPARE(refusal(body), 400);
    }

    void translatorCachesWhatTheBackendSends()
    {
        int requests = 0;
        const auto counting = [&requests](QJsonObject body) -> QCoro::Task<QByteArray> {
            ++requests;
            co_return co_await SupabaseClient::shared().invokeFunction(QStringLiteral("translate"), std::move(body),
                                                                       Translator::kTimeout);
        };
        QSettings().setValue(Translator::kLocaleKey, QStringLiteral("es"));
        {
            Translator first;
            first.setFetch(counting);
            first.setOrgId(QStringLiteral("org"));
            QCOMPARE(first.t(QStringLiteral("Water the plants")), QStringLiteral("Water the plants"));
            first.t(QStringLiteral("  Zyxqwv "));
            QTRY_COMPARE_WITH_TIMEOUT(first.t(QStringLiteral("Water the plants")), QStringLiteral("Agua las plantas"),
                                      60000);
            QCOMPARE(requests, 1);
            QVERIFY(!first.translation(QStringLiteral("Zyxqwv"))); // unchanged counts as no translation
        }
        Translator second; // a later run: everything from the cache file
        second.setFetch(counting);
        QCOMPARE(second.t(QStringLiteral("Water the plants")), QStringLiteral("Agua las plantas"));
        QCOMPARE(second.t(QStringLiteral("Zyxqwv")), QStringLiteral("Zyxqwv"));
        QTest::qWait(300);
        QCOMPARE(requests, 1);
    }

    void signedOutRequestsFailForTheSession()
    {
        SupabaseClient::shared().signOut();
        QSettings().setValue(Translator::kLocaleKey, QStringLiteral("es"));
        Translator t;
        QSignalSpy revision(&t, &Translator::revisionChanged);
        t.t(QStringLiteral("Bench 4 topped today"));
        QTest::qWait(600);
        QCOMPARE(revision.size(), 0);
        QCOMPARE(t.t(QStringLiteral("Bench 4 topped today")), QStringLiteral("Bench 4 topped today"));
        // The app's own texts need no backend: signed out, they are in Spanish all the same.
        QCOMPARE(t.t(QStringLiteral("Harvests")), QStringLiteral("Cosechas"));
    }
};

TL_TEST_GUILESS_MAIN(TestTranslateBackend)
#include "tst_translatebackend.moc"
