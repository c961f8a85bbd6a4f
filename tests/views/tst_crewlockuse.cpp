// The crew lock of a shared device as people use it: the roster's tiles, an
// operator's unlock after a wrong PIN, the idle lock, an operator's language
// ending with their session, and the administrator's way back with "Continue as".
#include "AwaitTask.h"
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/SupabaseClient.h"
#include "crew/CrewSessionManager.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

const QString kOwnPin = QStringLiteral("2468");
const QStringList kMoreOperators{QStringLiteral("Ana"), QStringLiteral("Beto"), QStringLiteral("Carmen")};

QRectF crewSceneRect(QQuickItem *item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

} // namespace

class TestCrewLockUse : public QObject
{
    Q_OBJECT
    UseSession use;
    qint64 m_now = 5'000'000;
    QString m_adminName; // the signed-in administrator's name, before any operator's session

    CrewSessionManager &crew() { return CrewSessionManager::shared(); }

    // Waits until a shown text matches `pattern`.
    bool shows(const QRegularExpression &pattern)
    {
        return use.waitFor(
            [&] {
                for (const QString &text : use.shownTexts())
                    if (pattern.match(text).hasMatch())
                        return true;
                return false;
            },
            QStringLiteral("a text matching ") + pattern.pattern());
    }

    bool lock()
    {
        crew().presentLock();
        return use.waitForText(QStringLiteral("Who's working?")) && use.find(QStringLiteral("Rosa")) != nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use.start(DemoUser::Owner));
        m_adminName = use.app()->displayName();
        // An administrator of a shared device sets their own PIN first, on its own screen.
        if (use.findNow(QStringLiteral("Set your device PIN"))) {
            QVERIFY(use.typeText(kOwnPin));
            QVERIFY(use.waitForText(QStringLiteral("Re-enter your PIN")));
            QVERIFY(use.typeText(kOwnPin));
            QVERIFY(use.waitForGone(QStringLiteral("Set your device PIN")));
        } else {
            awaitTask(SupabaseClient::shared().crewSetOwnPin(use.app()->orgId(), use.app()->displayName(), kOwnPin));
        }
        // Three more people of the crew, so the roster has tiles to wrap.
        Database db(use.backend().databaseUrl());
        const QList<DemoUser> people{DemoUser::Manager, DemoUser::Cultivator, DemoUser::Viewer};
        for (qsizetype i = 0; i < people.size(); ++i)
            db.exec(QStringLiteral("INSERT INTO public.crew_operators (organization_id, user_id, display_name, "
                                   "is_active, sort_order) SELECT $1::uuid, id, $2, true, 50 FROM auth.users "
                                   "WHERE email = $3 ON CONFLICT DO NOTHING"),
                    {use.app()->orgId(), kMoreOperators.at(i), use.email(people.at(i))});
        crew().setClock([this] { return m_now; });
    }
    void cleanupTestCase() { crew().setClock({}); }
    void cleanup() { use.cleanup(); }

    // The tiles wrap across the roster and every one is whole in the window.
    void rosterTilesWrap_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void rosterTilesWrap()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(lock());
        QList<QRectF> tiles;
        for (const QString &name : QStringList{QStringLiteral("Rosa")} + kMoreOperators) {
            QQuickItem *tile = use.find(name);
            QVERIFY(tile);
            tiles.append(crewSceneRect(tile));
        }
        QSet<int> columns;
        for (const QRectF &r : tiles) {
            QVERIFY2(QRectF(QPointF(0, 0), QSizeF(size)).contains(r), qPrintable(use.grab()));
            columns.insert(int(r.left()));
        }
        QVERIFY2(columns.size() > 1, "every tile sits in one column");
        QVERIFY(use.fits());
        QVERIFY(use.resize({1100, 760}));
    }

    // A wrong PIN shakes and says so without moving the keypad; the digits typed
    // next unlock; five minutes without input lock again.
    void unlockAfterAWrongPinThenIdleLock()
    {
        QVERIFY(lock());
        QVERIFY(use.click(QStringLiteral("Rosa")));
        QVERIFY(use.waitForText(QStringLiteral("Enter your 4-digit PIN")));
        QQuickItem *five = use.find(QStringLiteral("5"));
        QVERIFY(five);
        const QRectF before = crewSceneRect(five);
        const QString pin = use.backend().crewPin();
        const QString wrong = pin == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        QVERIFY(use.typeText(wrong));
        QVERIFY(use.waitForText(QStringLiteral("That PIN didn't match. Try again.")));
        use.settle();
        QCOMPARE(crewSceneRect(use.find(QStringLiteral("5"))), before);
        QVERIFY(use.typeText(pin));
        QVERIFY(use.waitFor([this] { return !crew().locked(); }, QStringLiteral("Rosa's unlock")));
        QVERIFY(SupabaseClient::shared().operatorSession());

        m_now += CrewSessionManager::kIdleTimeoutMs + 1000;
        crew().checkIdle();
        QVERIFY(use.waitForText(QStringLiteral("Who's working?")));
        QVERIFY(!SupabaseClient::shared().operatorSession());
    }

    // An operator's language lasts as long as their session: Rosa reads the app in
    // Spanish, and once the device locks again it speaks the administrator's English.
    void operatorsLanguageEndsWithTheirSession()
    {
        QVERIFY(lock());
        // The last operator's session ended with the idle lock: the administrator's context is read again.
        QVERIFY(use.waitFor([] { return Translator::shared().locale() == QLatin1String("en"); },
                            QStringLiteral("the administrator's English before Rosa")));
        QVERIFY(use.click(QStringLiteral("Rosa")));
        QVERIFY(use.waitForText(QStringLiteral("Enter your 4-digit PIN")));
        QVERIFY(use.typeText(use.backend().crewPin()));
        QVERIFY(use.waitFor([this] { return !crew().locked(); }, QStringLiteral("Rosa's unlock")));
        QVERIFY(use.waitFor([] { return Translator::shared().locale() == QLatin1String("es"); },
                            QStringLiteral("Rosa's Spanish")));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^(Buenos días|Buenas tardes|Buenas noches), \\S+$"))));

        crew().presentLock();
        QVERIFY(use.waitFor([] { return Translator::shared().locale() == QLatin1String("en"); },
                            QStringLiteral("the administrator's English")));
        QVERIFY(!SupabaseClient::shared().operatorSession());
        // Shown as written, not a translation of it.
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Who's working\\?$"))));
    }

    // "Continue as" asks the administrator's own PIN and leaves the lock.
    void continueAsTheAdministrator()
    {
        QVERIFY(lock());
        // The operator's session ended with the idle lock: the administrator's context is read again.
        const QString name = m_adminName;
        QVERIFY(use.waitFor([&] { return use.app()->displayName() == name; },
                            QStringLiteral("the administrator's name back")));
        QVERIFY(use.click(QStringLiteral("Continue as {0}").replace(QStringLiteral("{0}"), name)));
        QVERIFY(use.waitForText(QStringLiteral("Enter your own 4-digit PIN")));
        QVERIFY(use.typeText(kOwnPin));
        QVERIFY(use.waitFor([this] { return !crew().locked(); }, QStringLiteral("the lock to go")));
        QVERIFY(use.waitForGone(QStringLiteral("Who's working?")));
        QVERIFY(!SupabaseClient::shared().operatorSession());
        QCOMPARE(use.app()->displayName(), name);
    }

    // "Manage crew" asks the administrator's proof under its own title, then
    // opens the crew screen over the lock, and its sheets over that; "Done"
    // goes back to the roster.
    void manageCrewOpensOverTheLock()
    {
        QVERIFY(lock());
        QVERIFY(use.click(QStringLiteral("Manage crew")));
        QVERIFY(use.waitForText(QStringLiteral("Enter your own 4-digit PIN")));
        QVERIFY(use.find(QStringLiteral("Manage crew")));
        QCOMPARE(use.count(QStringLiteral("Continue as {0}").replace(QStringLiteral("{0}"), m_adminName)), 0);
        QVERIFY(use.typeText(kOwnPin));
        QVERIFY(use.waitForText(QStringLiteral("Crew & devices")));
        QVERIFY(use.click(QStringLiteral("Add operator")));
        QVERIFY(use.waitForText(QStringLiteral("Display name")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Display name")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Crew & devices")));
        QVERIFY(use.waitForText(QStringLiteral("Who's working?")));
        QVERIFY(crew().locked());
    }

    // The administrator left a farm selected that the operator may not see:
    // the hand-over falls back to the farms the operator sees, before the
    // overview and the widgets ask for that farm. Twice, from either farm.
    void handOverWithAFarmTheOperatorCannotSee_data()
    {
        QTest::addColumn<QString>("farm");
        QTest::newRow("Hillside Greenhouses") << QStringLiteral("Hillside Greenhouses");
        QTest::newRow("Hillside Greenhouses again") << QStringLiteral("Hillside Greenhouses");
    }
    void handOverWithAFarmTheOperatorCannotSee()
    {
        QFETCH(QString, farm);
        if (crew().locked() || SupabaseClient::shared().operatorSession()) {
            // The screens start over for the administrator once the reload that
            // "Continue as" begins has read their farms and widget data: the tabs
            // are made again. A restart while the lock still stands comes from the
            // reload the lock began for an operator's session, which "Continue as"
            // overtakes; the test goes on only after the administrator's own one,
            // so nothing of it is still under way at the hand-over below.
            bool restartedUnlocked = false;
            QObject restartWatch;
            connect(use.app(), &AppModel::sessionEpochChanged, &restartWatch, [&] {
                if (!crew().locked())
                    restartedUnlocked = true;
            });
            QVERIFY(lock());
            QVERIFY(use.click(QStringLiteral("Continue as {0}").replace(QStringLiteral("{0}"), m_adminName)));
            QVERIFY(use.waitForText(QStringLiteral("Enter your own 4-digit PIN")));
            QVERIFY(use.typeText(kOwnPin));
            QVERIFY(use.waitFor([this] { return !crew().locked(); }, QStringLiteral("the lock to go")));
            QVERIFY(use.waitFor([&] { return restartedUnlocked; }, QStringLiteral("the administrator's screens")));
            QVERIFY(use.waitForLoads());
        }
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitFor([&] { return !use.app()->farms().isEmpty(); }, QStringLiteral("the farms")));
        QString farmId;
        for (const Premises &p : use.app()->farms())
            if (p.name == farm)
                farmId = p.id;
        QVERIFY(!farmId.isEmpty());
        // Set-up: the administrator's farm, as the farm menu leaves it.
        use.app()->setSelectedFarmId(farmId);
        QVERIFY(use.waitForLoads());

        QVERIFY(lock());
        // The farm selected when the screens learn of Rosa's session, and when
        // they start over for it (and read).
        QString selectedAtHandOver = QStringLiteral("(no hand-over)");
        QString selectedAtRestart = QStringLiteral("(no restart)");
        const QMetaObject::Connection handOver = connect(use.app(), &AppModel::actingSessionChanged, this, [&] {
            if (selectedAtHandOver == QLatin1String("(no hand-over)"))
                selectedAtHandOver = use.app()->selectedFarmId();
        });
        const QMetaObject::Connection restart = connect(use.app(), &AppModel::sessionEpochChanged, this,
                                                        [&] { selectedAtRestart = use.app()->selectedFarmId(); });
        QVERIFY(use.click(QStringLiteral("Rosa")));
        QVERIFY(use.waitForText(QStringLiteral("Enter your 4-digit PIN")));
        QVERIFY(use.typeText(use.backend().crewPin()));
        QVERIFY(use.waitFor([this] { return !crew().locked(); }, QStringLiteral("Rosa's unlock")));
        QVERIFY(use.waitFor([this] { return use.app()->selectedFarmId().isEmpty(); },
                            QStringLiteral("the selection of a farm Rosa cannot see to go")));
        QVERIFY(use.waitFor([&] { return selectedAtRestart != QLatin1String("(no restart)"); },
                            QStringLiteral("Rosa's screens to start over")));
        disconnect(handOver);
        disconnect(restart);
        QCOMPARE(selectedAtHandOver, QString());
        QCOMPARE(selectedAtRestart, QString());
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("OverviewView")) != nullptr; },
                            QStringLiteral("the overview")));
        QVERIFY(use.waitForLoads());
        QCOMPARE(use.count(QStringLiteral("That farm could not be found.")), 0);
        for (const Premises &p : use.app()->farms())
            QVERIFY2(p.id != farmId, "the operator's farms list the administrator's farm");
    }
};

TL_TEST_MAIN(TestCrewLockUse)
#include "tst_crewlockuse.moc"
