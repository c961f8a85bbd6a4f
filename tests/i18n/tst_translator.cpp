#include "TestMain.h"
#include "TranslationMemory.h"
#include "i18n/Translator.h"
#include "models/PlantLifecycle.h"

#include <QCoroSignal>
#include <QStandardPaths>
#include <QtTest>

#include <stdexcept>

namespace {

// Stands in for the `translate` function: records each request and answers it
// at once, or when the test opens the gate.
class FakeBackend : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Answer, Fail, Garbage, LeaveOut };
    QList<QJsonObject> requests;
    Mode mode = Mode::Answer;
    bool gated = false;
    QStringList leftOut;

    Translator::Fetch fetch()
    {
        QPointer<FakeBackend> self(this);
        return [self](QJsonObject body) -> QCoro::Task<QByteArray> {
            self->requests.append(body);
            if (self->gated)
                co_await qCoro(self.data(), &FakeBackend::opened);
            if (self->mode == Mode::Fail)
                throw std::runtime_error("offline");
            if (self->mode == Mode::Garbage)
                co_return QByteArray(R"({"translated": {}})");
            QJsonObject translations{{QStringLiteral("never sent"), QStringLiteral("nunca")}};
            for (const QJsonValue &v : body.value(QStringLiteral("texts")).toArray()) {
                if (!self->leftOut.contains(v.toString()))
                    translations.insert(v.toString(), QStringLiteral("ES:") + v.toString());
            }
            co_return QJsonDocument(QJsonObject{{QStringLiteral("translations"), translations}}).toJson();
        };
    }
    QStringList textsOf(qsizetype i) const
    {
        QStringList out;
        for (const QJsonValue &v : requests.at(i).value(QStringLiteral("texts")).toArray())
            out.append(v.toString());
        return out;
    }
    void open() { emit opened(); }

signals:
    void opened();
};

QString cacheFile(const QString &locale)
{
    return Translator::cachePath(locale).value_or(QString());
}

} // namespace

class TestTranslator : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

    // A translator on `locale`, chosen on this device, with the fake backend.
    std::unique_ptr<Translator> make(const QString &locale = QStringLiteral("es"))
    {
        QSettings().setValue(Translator::kLocaleKey, locale);
        auto t = std::make_unique<Translator>();
        t->setFetch(m_backend->fetch());
        t->setCatalogue({}); // every text goes to the fake backend
        return t;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        m_backend = std::make_unique<FakeBackend>();
    }

    // The app's own texts are shipped with it: a screen is in Spanish the moment
    // it appears, with no request; names and other texts the memory lacks still
    // go to the backend.
    void shippedTextsShowAtOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tab title") << "Farms"
                                   << "Granjas";
        QTest::newRow("template with a number")
            << "3 plants selected" << TranslationMemory::spanish().lookup("3 plants selected").value_or("?");
        QTest::newRow("kept white space") << "  Harvests\n"
                                          << "  Cosechas\n";
    }
    void shippedTextsShowAtOnce()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QSettings().setValue(Translator::kLocaleKey, QStringLiteral("es"));
        Translator t;
        t.setFetch(m_backend->fetch());
        QVERIFY(shown != QLatin1String("?"));
        QCOMPARE(t.t(text), shown);
        QCOMPARE(t.t(QStringLiteral("Flower Room 3")), QStringLiteral("Flower Room 3"));
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QCOMPARE(m_backend->textsOf(0), QStringList{QStringLiteral("Flower Room 3")});
        // What the memory lacks arrives from the backend.
        QTRY_COMPARE(t.t(QStringLiteral("Flower Room 3")), QStringLiteral("ES:Flower Room 3"));
        QCOMPARE(t.t(text), shown);
    }

    // A sentence from elsewhere (a server's refusal, an undo preview's line) reads
    // through the memory and never reaches the machine; one the memory lacks is
    // noted as t() notes it, so a Spanish walk or use test fails on it. A line
    // of the memory passed through again (an error the app set in Spanish) is
    // no miss, and a test finding a control by its words notes nothing.
    void reviewedSentencesNoteWhatTheMemoryLacks()
    {
        QSettings().setValue(Translator::kLocaleKey, QStringLiteral("es"));
        Translator t;
        t.setFetch(m_backend->fetch());
        QStringList missed;
        t.setMissObserver([&missed](const QString &text) { missed.append(text); });
        QCOMPARE(t.reviewed(QStringLiteral("This task was already verified.")),
                 QStringLiteral("Esta tarea ya se verificó."));
        QCOMPARE(t.reviewed(QStringLiteral("Move between 1 and 29 plants.")),
                 QStringLiteral("Traslade entre 1 y 29 plantas."));
        QCOMPARE(t.reviewed(QStringLiteral("Esta tarea ya se verificó.")),
                 QStringLiteral("Esta tarea ya se verificó."));
        QCOMPARE(t.reviewed(QStringLiteral("Se movieron 3 plantas a \u201cBed A\u201d.")),
                 QStringLiteral("Se movieron 3 plantas a \u201cBed A\u201d."));
        QCOMPARE(t.reviewed(QStringLiteral("Nothing reviewed says this.")),
                 QStringLiteral("Nothing reviewed says this."));
        QCOMPARE(t.reviewed(QStringLiteral("Nor this."), Translator::Miss::Ignore), QStringLiteral("Nor this."));
        QCOMPARE(missed, QStringList{QStringLiteral("Nothing reviewed says this.")});
        QTest::qWait(int(Translator::kBatchWindow.count()) * 2);
        QCOMPARE(m_backend->requests.size(), 0);
    }

    void englishIsNeverTranslated()
    {
        auto t = make(QStringLiteral("en"));
        QCOMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("Farms"));
        QVERIFY(!t->translation(QStringLiteral("Farms")));
        QVERIFY(!t->translation(std::nullopt));
        QTest::qWait(250);
        QVERIFY(m_backend->requests.isEmpty());
        QVERIFY(!QFile::exists(cacheFile(QStringLiteral("en"))));
    }

    void onlyTextsWithLettersUpTo4000CharactersAreSent()
    {
        auto t = make();
        const QString exact(4000, u'a');
        const QString tooLong(4001, u'b');
        // 2,001 characters of a letter and a combining accent: 4,002 code units.
        QString accented;
        for (int i = 0; i < 2001; ++i)
            accented += QStringLiteral("e\u0301");
        for (const QString &s : {QStringLiteral("   "), QStringLiteral("12 345"), QStringLiteral("--!?"), exact,
                                 tooLong, accented, QStringLiteral("\u00e1rbol"), QStringLiteral("  Farms\n")})
            QCOMPARE(t->t(s), s);
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QStringList sent = m_backend->textsOf(0);
        sent.sort();
        QStringList expected{exact, accented, QStringLiteral("\u00e1rbol"), QStringLiteral("Farms")};
        expected.sort();
        QCOMPARE(sent, expected);
        QCOMPARE(m_backend->requests.at(0).value(QStringLiteral("target")).toString(), QStringLiteral("es"));
        QVERIFY(!m_backend->requests.at(0).contains(QStringLiteral("org_id")));
    }

    void translationKeepsSurroundingWhiteSpace()
    {
        auto t = make();
        t->setOrgId(QStringLiteral("org-1"));
        QSignalSpy revision(t.get(), &Translator::revisionChanged);
        QCOMPARE(t->t(QStringLiteral("  Farms\n")), QStringLiteral("  Farms\n"));
        QTRY_COMPARE(revision.size(), 1);
        QCOMPARE(m_backend->requests.at(0).value(QStringLiteral("org_id")).toString(), QStringLiteral("org-1"));
        QCOMPARE(t->t(QStringLiteral("  Farms\n")), QStringLiteral("  ES:Farms\n"));
        QCOMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("ES:Farms"));
        QCOMPARE(*t->translation(QStringLiteral(" Farms ")), QStringLiteral("ES:Farms"));
    }

    void aTextIsSentOncePerLocale()
    {
        auto t = make();
        for (int i = 0; i < 10; ++i)
            t->t(QStringLiteral("Plants"));
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QCOMPARE(m_backend->textsOf(0), QStringList{QStringLiteral("Plants")});
        QTRY_COMPARE(t->t(QStringLiteral("Plants")), QStringLiteral("ES:Plants"));
        t->t(QStringLiteral("Plants"));
        QTest::qWait(200);
        QCOMPARE(m_backend->requests.size(), 1);
    }

    void batchesOf200LeaveAfterTheWindow()
    {
        auto t = make();
        m_backend->gated = true;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 250; ++i)
            t->t(QStringLiteral("Text %1").arg(i));
        QTest::qWait(100);
        QVERIFY(m_backend->requests.isEmpty()); // the window is 150 ms from the first text
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QVERIFY(clock.elapsed() >= 150);
        QCOMPARE(m_backend->textsOf(0).size(), 200);

        // A text queued while the first request is under way opens a new window:
        // the other 50 leave with it before the first answer.
        t->t(QStringLiteral("Late text"));
        QTRY_COMPARE(m_backend->requests.size(), 2);
        const QStringList second = m_backend->textsOf(1);
        QCOMPARE(second.size(), 51);
        QVERIFY(second.contains(QStringLiteral("Late text")));
        QSet<QString> all(second.begin(), second.end());
        for (const QString &s : m_backend->textsOf(0))
            QVERIFY(!all.contains(s)); // batches never share a text
        m_backend->open();
        QTRY_COMPARE(t->t(QStringLiteral("Late text")), QStringLiteral("ES:Late text"));
        QCOMPARE(t->t(QStringLiteral("Text 0")), QStringLiteral("ES:Text 0"));
        QCOMPARE(m_backend->requests.size(), 2);
    }

    void theRestFollowsTheAnswer()
    {
        auto t = make();
        for (int i = 0; i < 250; ++i)
            t->t(QStringLiteral("Text %1").arg(i));
        QTRY_COMPARE(m_backend->requests.size(), 2);
        QCOMPARE(m_backend->textsOf(1).size(), 50);
    }

    void failuresAreRememberedForTheSession_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("request fails") << int(FakeBackend::Mode::Fail);
        QTest::newRow("answer without translations") << int(FakeBackend::Mode::Garbage);
    }
    void failuresAreRememberedForTheSession()
    {
        QFETCH(int, mode);
        auto t = make();
        m_backend->mode = FakeBackend::Mode(mode);
        t->t(QStringLiteral("Farms"));
        t->t(QStringLiteral("Plants"));
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QTest::qWait(50);
        m_backend->mode = FakeBackend::Mode::Answer;
        QCOMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("Farms"));
        QTest::qWait(250);
        QCOMPARE(m_backend->requests.size(), 1);
        QVERIFY(!QFile::exists(cacheFile(QStringLiteral("es"))));

        // A change of locale gives them another chance.
        t->selectLocale(QStringLiteral("en"));
        t->selectLocale(QStringLiteral("es"));
        t->t(QStringLiteral("Farms"));
        QTRY_COMPARE(m_backend->requests.size(), 2);
    }

    void textsLeftOutOfTheAnswerStayUntranslated()
    {
        auto t = make();
        m_backend->leftOut = {QStringLiteral("Plants")};
        t->t(QStringLiteral("Farms"));
        t->t(QStringLiteral("Plants"));
        QTRY_COMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("ES:Farms"));
        QCOMPARE(t->t(QStringLiteral("Plants")), QStringLiteral("Plants"));
        QVERIFY(!t->translation(QStringLiteral("never sent")));
        QTest::qWait(250);
        QCOMPARE(m_backend->requests.size(), 2); // "never sent" was asked for itself, "Plants" never again
        QCOMPARE(m_backend->textsOf(1), QStringList{QStringLiteral("never sent")});
    }

    void anIdenticalTranslationCountsAsNone()
    {
        QDir().mkpath(QFileInfo(cacheFile(QStringLiteral("es"))).path());
        QFile f(cacheFile(QStringLiteral("es")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"OK":"OK","Farms":"Granjas"})");
        f.close();
        auto t = make();
        QCOMPARE(t->t(QStringLiteral("OK")), QStringLiteral("OK"));
        QVERIFY(!t->translation(QStringLiteral("OK")));
        QCOMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("Granjas"));
        QTest::qWait(250);
        QVERIFY(m_backend->requests.isEmpty());
    }

    void aSecondRunReadsTheCacheFile()
    {
        {
            auto t = make();
            t->t(QStringLiteral("Farms"));
            QTRY_COMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("ES:Farms"));
        }
        QFile f(cacheFile(QStringLiteral("es")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object(), QJsonObject({{"Farms", "ES:Farms"}}));
        auto again = make();
        QCOMPARE(again->t(QStringLiteral("Farms")), QStringLiteral("ES:Farms"));
        QTest::qWait(250);
        QCOMPARE(m_backend->requests.size(), 1);
    }

    void aCorruptCacheFileIsReplaced()
    {
        QDir().mkpath(QFileInfo(cacheFile(QStringLiteral("es"))).path());
        QFile f(cacheFile(QStringLiteral("es")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"Farms": 3, "Plants": "Plantas")");
        f.close();
        auto t = make();
        QCOMPARE(t->t(QStringLiteral("Plants")), QStringLiteral("Plants"));
        QTRY_COMPARE(t->t(QStringLiteral("Plants")), QStringLiteral("ES:Plants"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object(), QJsonObject({{"Plants", "ES:Plants"}}));
    }

    void aLocaleSwitchDropsTheAnswerUnderWay_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }
    void aLocaleSwitchDropsTheAnswerUnderWay()
    {
        QFETCH(bool, fails);
        auto t = make();
        m_backend->gated = true;
        if (fails)
            m_backend->mode = FakeBackend::Mode::Fail;
        t->t(QStringLiteral("Farms"));
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QSettings().setValue(Translator::kLocaleKey, QStringLiteral("xx"));
        t->selectLocale(QStringLiteral("fr"));
        QSignalSpy revision(t.get(), &Translator::revisionChanged);
        m_backend->mode = FakeBackend::Mode::Answer;
        m_backend->gated = false;
        m_backend->open();
        QTest::qWait(250);
        QCOMPARE(revision.size(), 0);
        QCOMPARE(m_backend->requests.size(), 1); // nothing scheduled by the stale answer
        QVERIFY(!QFile::exists(cacheFile(QStringLiteral("fr"))));
        QVERIFY(!QFile::exists(cacheFile(QStringLiteral("es"))));
        // Not marked failed in the new locale: asked for again when next shown.
        QCOMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("Farms"));
        QTRY_COMPARE(m_backend->requests.size(), 2);
        QCOMPARE(m_backend->requests.at(1).value(QStringLiteral("target")).toString(), QStringLiteral("fr"));
        QTRY_COMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("ES:Farms"));
    }

    void localePrecedence()
    {
        QSettings().clear();
        Translator device;
        device.setFetch(m_backend->fetch());
        device.setCatalogue({});
        QCOMPARE(device.locale(), Translator::deviceLocale());

        // The profile's locale is adopted and stored, also when it equals the current one.
        device.adoptServerLocale(QStringLiteral("es"));
        QCOMPARE(device.locale(), QStringLiteral("es"));
        QCOMPARE(QSettings().value(Translator::kLocaleKey).toString(), QStringLiteral("es"));

        // A stored choice wins over the profile.
        device.selectLocale(QStringLiteral("en"));
        device.adoptServerLocale(QStringLiteral("es"));
        QCOMPARE(device.locale(), QStringLiteral("en"));

        device.resetToDeviceLocale();
        QVERIFY(!QSettings().contains(Translator::kLocaleKey));
        device.adoptServerLocale(QStringLiteral("en"));
        device.adoptServerLocale(QStringLiteral("de"));
        device.adoptServerLocale(std::nullopt);
        QVERIFY(!QSettings().contains(Translator::kLocaleKey));
        QCOMPARE(device.locale(), Translator::deviceLocale());
    }

    void aStoredUnofferedLocaleIsUsedAsItIs()
    {
        auto t = make(QStringLiteral("pt"));
        QCOMPARE(t->locale(), QStringLiteral("pt"));
        t->t(QStringLiteral("Farms"));
        QTRY_COMPARE(m_backend->requests.size(), 1);
        QCOMPARE(m_backend->requests.at(0).value(QStringLiteral("target")).toString(), QStringLiteral("pt"));
    }

    void localeCodesNeverLeaveTheFolder()
    {
        QVERIFY(!Translator::cachePath(QStringLiteral("../../evil")));
        QVERIFY(!Translator::cachePath(QStringLiteral("es/x")));
        QVERIFY(!Translator::cachePath(QString()));
        QVERIFY(Translator::cachePath(QStringLiteral("es-MX_1")));
        auto t = make(QStringLiteral("../../evil"));
        t->t(QStringLiteral("Farms"));
        QTRY_COMPARE(t->t(QStringLiteral("Farms")), QStringLiteral("ES:Farms")); // still works, in memory
        const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QVERIFY(data.entryList(QDir::Files).isEmpty());
    }

    void deviceLocales_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("locale");
        QTest::newRow("French then Mexican Spanish") << QStringList{"fr-FR", "es-MX"} << "es";
        QTest::newRow("French alone") << QStringList{"fr-FR"} << "en";
        QTest::newRow("none") << QStringList() << "en";
        QTest::newRow("English") << QStringList{"en-GB", "es-ES"} << "en";
        QTest::newRow("unreadable, judged by its start") << QStringList{"ES!?"} << "es";
    }
    void deviceLocales()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, locale);
        QCOMPARE(Translator::deviceLocale(preferred), locale);
    }

    void transitionSummaries()
    {
        auto en = make(QStringLiteral("en"));
        QCOMPARE(*PlantLifecycle::transitionSummary(QStringLiteral("moved_to_canopy"), *en),
                 QStringLiteral("From Moved To Canopy you can move to: Flowering, Destroyed, Transferred, Archived."));
        QCOMPARE(*PlantLifecycle::transitionSummary(QStringLiteral("harvested"), *en),
                 QStringLiteral("From Harvested you can move to: Archived."));
        QCOMPARE(*PlantLifecycle::transitionSummary(QStringLiteral("mother"), *en),
                 QStringLiteral("From Mother you can move to: Vegetative, Destroyed, Removed, Archived."));
        QVERIFY(!PlantLifecycle::transitionSummary(QStringLiteral("archived"), *en));
        QVERIFY(!PlantLifecycle::transitionSummary(QStringLiteral("Flowering"), *en));

        auto es = make(QStringLiteral("es"));
        QCOMPARE(*PlantLifecycle::transitionSummary(QStringLiteral("harvested"), *es),
                 QStringLiteral("From Harvested you can move to: Archived.")); // while fetching
        QTRY_COMPARE(*PlantLifecycle::transitionSummary(QStringLiteral("harvested"), *es),
                     QStringLiteral("ES:From ES:Harvested ES:you can move to: ES:Archived."));
    }
};

TL_TEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
