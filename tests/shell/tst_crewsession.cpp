// The crew mode of a shared device against the local backend, with the idle
// clock moved by hand: unlocking with a PIN, the idle lock and the input that
// puts it off, a refused operator session, a relaunch that keeps the lock, and
// the administrator's proof, also while the backend cannot be reached.
#include "SignedInApp.h"
#include "TestMain.h"
#include "Views/Crew/CrewLockViewModel.h"
#include "Views/Documents/DocumentsViewModel.h"
#include "backend/CrewFailures.h"
#include "backend/ScreenCache.h"
#include "crew/CrewSessionManager.h"
#include "i18n/Translator.h"
#include "models/Premises.h"

#include "Database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWindow>

namespace {

const QString kCrewOwnerPin = QStringLiteral("2468");

enum CrewInput { CrewMousePress, CrewMouseMove, CrewKey, CrewWheel, CrewTouch };

// Sends one input event the way the platform would: through the application,
// whose event filter sees every event of every object.
void crewSendInput(int kind)
{
    QWindow window;
    const QPointF at(10, 10);
    switch (kind) {
    case CrewMousePress: {
        QMouseEvent e(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &e);
        break;
    }
    case CrewMouseMove: {
        QMouseEvent e(QEvent::MouseMove, at, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &e);
        break;
    }
    case CrewKey: {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&window, &e);
        break;
    }
    case CrewWheel: {
        QWheelEvent e(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &e);
        break;
    }
    case CrewTouch: {
        static QPointingDevice *const screen = QTest::createTouchDevice();
        QEventPoint point(1, QEventPoint::State::Pressed, at, at);
        QTouchEvent e(QEvent::TouchBegin, screen, Qt::NoModifier, {point});
        QCoreApplication::sendEvent(&window, &e);
        break;
    }
    }
}

} // namespace

class CrewSessionTest : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    qint64 m_now = 1'000'000;
    QString m_rosaId;
    QString m_rosaPin;
    QString m_ownerName;
    QString m_ownerId;

    CrewSessionManager &crew() { return CrewSessionManager::shared(); }
    SupabaseClient &client() { return SupabaseClient::shared(); }
    void advance(qint64 seconds)
    {
        m_now += seconds * 1000;
        crew().checkIdle();
    }
    QString crewModeKey() const { return CrewSessionManager::crewModeKey(m_ownerId, m_app->orgId()); }
    qint64 liveRefreshTokens(const QString &column, const QString &id)
    {
        Database db(m_backend.databaseUrl());
        return db
            .scalar(QStringLiteral("SELECT count(*) FROM auth.refresh_tokens WHERE %1 = $1::uuid AND revoked_at IS "
                                   "NULL AND replaced_at IS NULL")
                        .arg(column),
                    {id})
            .toInteger();
    }
    void unlockRosa()
    {
        awaitTask(crew().unlock(m_rosaId, m_rosaPin));
        QVERIFY(!crew().locked());
        QVERIFY(client().operatorSession());
        QCOMPARE(client().actingEmail(), QStringLiteral("rosa.crew@greenvalley.example"));
        QVERIFY(m_app->displayName() != m_ownerName);
    }
    // The administrator's own context came back after an operator's session ended.
    void verifyOwnerContext()
    {
        QTRY_COMPARE(m_app->displayName(), m_ownerName);
        QVERIFY(m_app->can(QStringLiteral("crew.manage")));
        QVERIFY(!client().operatorSession());
        QCOMPARE(client().actingUserId(), m_ownerId);
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }
    void proveOwnerAndReturn()
    {
        awaitTask(crew().proveAdminWithPin(kCrewOwnerPin));
        QVERIFY(crew().adminProven());
        awaitTask(crew().returnToMaster());
        QVERIFY(!crew().locked());
        verifyOwnerContext();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        crew().setClock([this] { return m_now; });
        m_ownerName = m_app->displayName();
        m_ownerId = client().actingUserId();
        QVERIFY(m_app->can(QStringLiteral("crew.manage")));

        m_rosaPin = m_backend.crewPin();
        QCOMPARE(m_rosaPin.size(), 4);
        awaitTask(client().crewSetOwnPin(m_app->orgId(), m_ownerName, kCrewOwnerPin));
        awaitTask(crew().refreshOperators());
        for (const CrewOperator &op : crew().roster())
            if (op.email == QStringLiteral("rosa.crew@greenvalley.example"))
                m_rosaId = op.id;
        QVERIFY(!m_rosaId.isEmpty());
        QVERIFY(!crew().adminOperatorId().isEmpty());
    }
    void init()
    {
        // The last test stops the backend for good.
        if (!m_backend.isRunning())
            return;
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        if (crew().locked())
            proveOwnerAndReturn();
        QVERIFY(!crew().locked());
    }
    void cleanupTestCase()
    {
        crew().setClock({});
        m_app.reset();
    }

    void theAdministratorNeverLocksByTime()
    {
        crewSendInput(CrewMousePress);
        QVERIFY(!crew().idleArmed());
        advance(24 * 60 * 60);
        QVERIFY(!crew().locked());
        QVERIFY(!crew().idleArmed());
    }

    // A list that began loading for the administrator and lands after a crew
    // hand-over is neither shown to the operator nor kept under the operator's
    // scope for the next time the screen opens.
    void aLoadBegunBeforeAHandOverIsDropped()
    {
        const QString ownerScope = m_app->cacheScope();
        DocumentsViewModel documents;
        Database db(m_backend.databaseUrl());
        auto hold = std::make_unique<Database::Transaction>(db);
        db.exec(QStringLiteral("LOCK TABLE attachments IN ACCESS EXCLUSIVE MODE"));
        documents.reload();
        // The read waits on the lock (seen from a second connection: a transaction sees one snapshot of the activity).
        Database watcher(m_backend.databaseUrl());
        QTRY_COMPARE(watcher
                         .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                                "AND query ILIKE '%attachments%'"))
                         .toInteger(),
                     qint64(1));
        crew().presentLock();
        unlockRosa();
        const QString rosaScope = m_app->cacheScope();
        QVERIFY(rosaScope != ownerScope);
        hold->commit();
        hold.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!documents.busy(), 20000);
        QCOMPARE(documents.count(), 0);
        QVERIFY(!ScreenCache::loadJson(DocumentsViewModel::kCacheName, rosaScope));
        crew().presentLock();
        verifyOwnerContext();
    }

    void unlockingAdoptsTheOperatorsSession()
    {
        crew().presentLock();
        QVERIFY(crew().locked());
        QVERIFY(QSettings().value(crewModeKey()).toBool());

        // A wrong PIN leaves the device locked under nobody's session.
        const QString wrong = m_rosaPin == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        bool refused = false;
        try {
            awaitTask(crew().unlock(m_rosaId, wrong));
        } catch (const CrewUnlockFailure &failure) {
            refused = true;
            QCOMPARE(failure.attemptsRemaining, std::optional<qint64>(4));
        }
        QVERIFY(refused);
        QVERIFY(crew().locked());
        QVERIFY(!client().operatorSession());

        const int epoch = m_app->sessionEpoch();
        // The screens start over only once Rosa's farms are read: they never rebuild
        // over the owner's farm list or an empty one.
        qsizetype farmsAtRestart = -1;
        const QMetaObject::Connection restart =
            connect(m_app.get(), &AppModel::sessionEpochChanged, this, [&] { farmsAtRestart = m_app->farms().size(); });
        unlockRosa();
        disconnect(restart);
        QCOMPARE(m_app->sessionEpoch(), epoch + 1);
        QCOMPARE(farmsAtRestart, qsizetype(1));
        QVERIFY(!m_app->can(QStringLiteral("crew.manage")));
        QVERIFY(crew().idleArmed());
        QVERIFY(QSettings().value(crewModeKey()).toBool());
        QTRY_VERIFY(m_secrets->contains(SupabaseClient::kOperatorKey));
        // Rosa's session reaches her one farm only.
        QCOMPARE(awaitTask(client().count(QStringLiteral("premises"), {})), qint64(1));
        crew().presentLock();
        verifyOwnerContext();
    }

    void idleLockComesAfterThreeHundredSecondsWithoutInput_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("mouse press") << int(CrewMousePress) << true;
        QTest::newRow("key") << int(CrewKey) << true;
        QTest::newRow("wheel") << int(CrewWheel) << true;
        QTest::newRow("touch") << int(CrewTouch) << true;
        QTest::newRow("mouse move") << int(CrewMouseMove) << false;
    }
    void idleLockComesAfterThreeHundredSecondsWithoutInput()
    {
        QFETCH(int, input);
        QFETCH(bool, restarts);
        crew().presentLock();
        unlockRosa();

        advance(299);
        QVERIFY(!crew().locked());
        crewSendInput(input);
        // 300 s after the unlock: only input put the lock off.
        advance(1);
        QCOMPARE(crew().locked(), !restarts);
        if (restarts) {
            advance(298);
            QVERIFY(!crew().locked());
            QVERIFY(client().operatorSession());
            advance(1);
            QVERIFY(crew().locked());
        }
        // The operator's session ended in the lock, and the administrator's context is back.
        verifyOwnerContext();
        QTRY_VERIFY(!m_secrets->contains(SupabaseClient::kOperatorKey));

        // While locked, input arms nothing.
        crewSendInput(input);
        QVERIFY(!crew().idleArmed());
    }

    void becomingActiveRestartsTheFullIdlePeriod()
    {
        crew().presentLock();
        unlockRosa();
        advance(250);
        crew().sceneDidBecomeActive();
        advance(250);
        QVERIFY(!crew().locked());
        advance(50);
        QVERIFY(crew().locked());
        verifyOwnerContext();
    }

    void aRefusedOperatorSessionLocksAndKeepsTheAdministrator()
    {
        crew().presentLock();
        unlockRosa();
        Database db(m_backend.databaseUrl());
        db.exec(
            QStringLiteral("UPDATE auth.users SET disabled_at = now() WHERE email = 'rosa.crew@greenvalley.example'"));
        const auto failure = failureOf(client().count(QStringLiteral("plants"), {}));
        db.exec(
            QStringLiteral("UPDATE auth.users SET disabled_at = NULL WHERE email = 'rosa.crew@greenvalley.example'"));
        QVERIFY(failure);
        QTRY_VERIFY(crew().locked());
        QVERIFY(!crew().idleArmed());
        verifyOwnerContext();
        QVERIFY(client().masterSession());
    }

    void relaunchKeepsTheLock_data()
    {
        QTest::addColumn<bool>("withOperator");
        QTest::newRow("ended with an operator") << true;
        QTest::newRow("ended locked") << false;
    }
    void relaunchKeepsTheLock()
    {
        QFETCH(bool, withOperator);
        crew().presentLock();
        if (withOperator) {
            unlockRosa();
            QTRY_VERIFY(m_secrets->contains(SupabaseClient::kOperatorKey));
        }
        const QString key = crewModeKey();
        QVERIFY(QSettings().value(key).toBool());

        // The process ends without a sign-out: only settings and stored sessions remain.
        m_app.reset();
        const QVariant flag = QSettings().value(key);
        crew().reset();
        QSettings().setValue(key, flag);
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->restoreSessionAsync());

        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        QVERIFY(crew().locked());
        QVERIFY(!client().operatorSession());
        QTRY_VERIFY(!m_secrets->contains(SupabaseClient::kOperatorKey));
        QCOMPARE(m_app->displayName(), m_ownerName);
        QTRY_VERIFY(!crew().roster().isEmpty());

        // Without proof the lock stays; with the administrator's proof it goes, and so does the flag.
        awaitTask(crew().returnToMaster());
        QVERIFY(crew().locked());
        proveOwnerAndReturn();
        QVERIFY(!QSettings().contains(key));

        // The next launch starts as the administrator.
        m_app.reset();
        crew().reset();
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->restoreSessionAsync());
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        QVERIFY(!crew().locked());
    }

    void theProofOpensNoSession()
    {
        crew().presentLock();
        const QString ownOperator = crew().adminOperatorId();
        QVERIFY(!ownOperator.isEmpty());
        const qint64 ownerTokens = liveRefreshTokens(QStringLiteral("user_id"), m_ownerId);

        // Someone else's PIN proves nothing about the administrator.
        const auto foreign = failureOf(client().crewProveOwnPin(m_rosaId, m_rosaPin));
        QVERIFY(foreign);
        QVERIFY(!client().operatorSession());

        awaitTask(crew().proveAdminWithPin(kCrewOwnerPin));
        QVERIFY(crew().adminProven());
        QVERIFY(!client().operatorSession());
        QCOMPARE(liveRefreshTokens(QStringLiteral("operator_id"), ownOperator), qint64(0));
        crew().presentLock();
        QVERIFY(!crew().adminProven());

        // The password's check ends its own session on the backend: its refresh token works no more.
        const Session before = *client().masterSession();
        const auto owner = m_backend.credentials().value(0);
        const auto wrong = failureOf(crew().proveAdminWithPassword(owner.password + QStringLiteral("x")));
        QVERIFY(wrong);
        QVERIFY(!crew().adminProven());
        awaitTask(crew().proveAdminWithPassword(owner.password));
        QVERIFY(crew().adminProven());
        QCOMPARE(client().masterSession()->refreshToken, before.refreshToken);
        QCOMPARE(liveRefreshTokens(QStringLiteral("user_id"), m_ownerId), ownerTokens);
        {
            Database db(m_backend.databaseUrl());
            const auto newest = db.queryOne(
                QStringLiteral(
                    "SELECT revoked_at IS NOT NULL AS revoked FROM auth.refresh_tokens WHERE user_id = $1::uuid "
                    "ORDER BY created_at DESC LIMIT 1"),
                {m_ownerId});
            QVERIFY(newest);
            QVERIFY(newest->value(QStringLiteral("revoked")).toBool());
        }
        awaitTask(crew().returnToMaster());
        verifyOwnerContext();
    }

    // "Continue as" on the lock screen leaves the lock once the administrator's
    // PIN is accepted: the lock's own model does it, whatever the view asks.
    void continueAsLeavesTheLockAfterTheProof()
    {
        crew().presentLock();
        CrewLockViewModel lock;
        QSignalSpy proven(&lock, &CrewLockViewModel::proven);
        lock.askProof(QStringLiteral("continue"));
        for (const QChar digit : kCrewOwnerPin)
            lock.append(QString(digit));
        QVERIFY(proven.wait(20000));
        QCOMPARE(proven.takeFirst().value(0).toString(), QStringLiteral("continue"));
        QVERIFY(!crew().locked());
        verifyOwnerContext();
    }

    // An operator's own language shows for their session only: the device's
    // choice is not theirs to change, and the administrator's comes back.
    void theOperatorsLanguageEndsWithTheirSession()
    {
        Database db(m_backend.databaseUrl());
        db.exec(QStringLiteral("UPDATE public.user_profiles SET preferred_locale = 'es' WHERE id = "
                               "(SELECT id FROM auth.users WHERE email = 'rosa.crew@greenvalley.example')"));
        db.exec(QStringLiteral("UPDATE public.user_profiles SET preferred_locale = NULL WHERE id = $1::uuid"),
                {m_ownerId});
        QSettings().remove(Translator::kLocaleKey);
        Translator::shared().adoptServerLocale(std::nullopt);
        const QString own = Translator::shared().locale();
        QVERIFY(own != QLatin1String("es"));

        crew().presentLock();
        unlockRosa();
        QCOMPARE(Translator::shared().locale(), QStringLiteral("es"));
        QVERIFY(!QSettings().contains(Translator::kLocaleKey));

        crew().presentLock();
        verifyOwnerContext();
        QTRY_COMPARE(Translator::shared().locale(), own);
        proveOwnerAndReturn();
        QCOMPARE(Translator::shared().locale(), own);
        db.exec(QStringLiteral("UPDATE public.user_profiles SET preferred_locale = NULL WHERE id = "
                               "(SELECT id FROM auth.users WHERE email = 'rosa.crew@greenvalley.example')"));
    }

    // Setting one's own PIN: a refusal says why, and a name another operator
    // holds asks for another name rather than for the PIN again.
    void ownPinRefusalsSayWhy()
    {
        QString rosaName;
        for (const CrewOperator &op : crew().roster())
            if (op.id == m_rosaId)
                rosaName = op.displayName;
        QVERIFY(!rosaName.isEmpty());
        QSignalSpy done(m_app.get(), &AppModel::ownPinFinished);

        m_app->setOwnPin(QStringLiteral("12"));
        QVERIFY(done.wait(20000));
        QList<QVariant> answer = done.takeFirst();
        QCOMPARE(answer.value(0).toString(), QStringLiteral("The PIN must be exactly 4 digits."));
        QVERIFY(!answer.value(1).toBool());

        // A teammate's name is not taken over: the tile carries one's own name, so
        // nobody is held on the PIN screen by a name they cannot change.
        m_app->setOwnPin(kCrewOwnerPin, rosaName);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.takeFirst().value(0).toString(), QString());
        int named = 0;
        for (const CrewOperator &op : crew().roster())
            named += op.displayName == rosaName ? 1 : 0;
        QCOMPARE(named, 1);
    }

    // Last: the backend stays stopped.
    void withoutTheBackendNoProofAndTheLockStays_data()
    {
        QTest::addColumn<QString>("forWhat");
        QTest::addColumn<bool>("byPin");
        QTest::newRow("continue, PIN") << QStringLiteral("continue") << true;
        QTest::newRow("continue, password") << QStringLiteral("continue") << false;
        QTest::newRow("manage crew, PIN") << QStringLiteral("manage") << true;
        QTest::newRow("manage crew, password") << QStringLiteral("manage") << false;
    }
    void withoutTheBackendNoProofAndTheLockStays()
    {
        QFETCH(QString, forWhat);
        QFETCH(bool, byPin);
        if (m_backend.isRunning()) {
            crew().presentLock();
            QTRY_VERIFY(!crew().loadingOperators());
            m_backend.stop();
            // The roster the lock shows cannot be had either.
            awaitTask(crew().refreshOperators());
            QVERIFY(!crew().operatorsError().isEmpty());
        }
        QVERIFY(crew().locked());

        CrewLockViewModel lock;
        QSignalSpy proven(&lock, &CrewLockViewModel::proven);
        lock.askProof(forWhat);
        if (byPin)
            lock.provePin(kCrewOwnerPin);
        else
            lock.provePassword(m_backend.credentials().value(0).password);
        QTRY_VERIFY(!lock.submitting());
        QCOMPARE(proven.count(), 0);
        QVERIFY(!lock.proofError().isEmpty());
        // "Sign out" is the way out.
        QVERIFY(lock.proofUnreachable());
        QCOMPARE(lock.proofFor(), forWhat);
        QVERIFY(!crew().adminProven());

        awaitTask(crew().returnToMaster());
        QVERIFY(crew().locked());
        QVERIFY(!client().operatorSession());
        QVERIFY(client().masterSession());
    }
};

TL_TEST_MAIN(CrewSessionTest)
#include "tst_crewsession.moc"
