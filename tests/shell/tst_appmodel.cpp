#include "Crew/SetOwnPinViewModel.h"
#include "Login/LoginViewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/Session.h"
#include "backend/SupabaseClient.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/SettingsKeys.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

Session storedSession(const QString &userId)
{
    Session s;
    s.accessToken = QStringLiteral("header.payload.signature");
    s.refreshToken = QStringLiteral("refresh");
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    s.userId = userId;
    s.email = QStringLiteral("someone@example.com");
    return s;
}

} // namespace

// The app model against a backend that cannot be reached: what it derives from
// its own fields, and what a launch without network keeps.
class TestAppModel : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<MemorySecretStore> m_secrets;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        SupabaseClient::configureShared(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())),
                                        QStringLiteral("test-key"));
    }

    void init()
    {
        QSettings().clear();
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        SupabaseClient::shared().signOut();
    }

    void scopesWithoutSessionOrFarm()
    {
        AppModel model;
        QCOMPARE(model.userId(), QString());
        QCOMPARE(model.cacheScope(), QStringLiteral("||all"));
        QVERIFY(!model.farmScopeFilter());
        QVERIFY(!model.selectedFarm());
        QCOMPARE(model.memberName(QString()), QString());
        QCOMPARE(model.memberName(QStringLiteral("u1")), QString());
    }

    void selectingAFarmNarrowsScopesAndIsRemembered()
    {
        AppModel model;
        QSignalSpy changed(&model, &AppModel::selectedFarmIdChanged);
        model.setSelectedFarmId(QStringLiteral("f1"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.cacheScope(), QStringLiteral("||f1"));
        const auto filter = model.farmScopeFilter();
        QVERIFY(filter);
        QCOMPARE(filter->first, QStringLiteral("premises_id"));
        QCOMPARE(filter->second, QStringLiteral("eq.f1"));
        QCOMPARE(QSettings().value(SettingsKeys::kSelectedFarmId).toString(), QStringLiteral("f1"));
        // Not among the loaded farms: no farm row to show.
        QVERIFY(!model.selectedFarm());

        model.setSelectedFarmId(QStringLiteral("f1"));
        QCOMPARE(changed.count(), 1);

        model.setSelectedFarmId(QString());
        QCOMPARE(changed.count(), 2);
        QVERIFY(!QSettings().contains(SettingsKeys::kSelectedFarmId));
        QCOMPARE(model.cacheScope(), QStringLiteral("||all"));
    }

    void launchWithoutSessionShowsSignIn()
    {
        AppModel model;
        QCOMPARE(model.phase(), AppModel::Loading);
        model.restoreSession();
        QTRY_COMPARE(model.phase(), AppModel::SignedOut);
        QCOMPARE(model.signedOutReason(), QString());
        QCOMPARE(model.contextError(), QString());
    }

    // No network at launch: the stored session stays, the model offers a retry
    // and holds nothing of anyone.
    void launchWithoutNetworkKeepsTheSession()
    {
        const QByteArray stored = storedSession(QStringLiteral("u1")).toStoredJson();
        m_secrets->set(SupabaseClient::kMasterKey, stored);
        QSettings().setValue(SettingsKeys::kPreferredOrgId, QStringLiteral("o1"));

        AppModel model;
        model.restoreSession();
        QTRY_VERIFY(!model.contextError().isEmpty());
        QCOMPARE(model.phase(), AppModel::Loading);
        QVERIFY(!model.busy());
        QCOMPARE(m_secrets->value(SupabaseClient::kMasterKey), stored);
        QVERIFY(SupabaseClient::shared().masterSession());
        QCOMPARE(model.orgId(), QString());
        QVERIFY(model.permissions().isEmpty());
        QVERIFY(model.farms().isEmpty());
        QCOMPARE(QSettings().value(SettingsKeys::kPreferredOrgId).toString(), QStringLiteral("o1"));

        // Retrying without network ends the same way.
        QSignalSpy busy(&model, &AppModel::busyChanged);
        model.retryContextLoad();
        QTRY_COMPARE(busy.count(), 2);
        QCOMPARE(model.phase(), AppModel::Loading);
        QVERIFY(!model.contextError().isEmpty());

        // The way out: signing out drops the stored session.
        model.signOut();
        QCOMPARE(model.phase(), AppModel::SignedOut);
        QCOMPARE(model.contextError(), QString());
        QVERIFY(!SupabaseClient::shared().masterSession());
        QTRY_VERIFY(!m_secrets->contains(SupabaseClient::kMasterKey));
        QVERIFY(!QSettings().contains(SettingsKeys::kPreferredOrgId));
    }

    // A PIN or password typed on this device never reaches the next person: the
    // fields empty at sign-out and whenever the screen is asked for again.
    void devicePinFieldsEmptyForTheNextPerson()
    {
        AppModel model;
        SetOwnPinViewModel form;
        LoginViewModel login;
        login.setEmail(QStringLiteral("owner@example.com"));
        login.setPassword(QStringLiteral("secret"));
        const auto type = [&form] {
            form.setPin(QStringLiteral("1234"));
            form.setConfirmation(QStringLiteral("1234"));
            QVERIFY(form.complete() && form.matching());
        };
        type();
        model.restoreSession();
        QTRY_COMPARE(model.phase(), AppModel::SignedOut);
        QCOMPARE(form.pin(), QString());
        QCOMPARE(form.confirmation(), QString());
        QVERIFY(!form.complete());
        QCOMPARE(login.password(), QString());
        QCOMPARE(login.email(), QStringLiteral("owner@example.com"));

        // Signing out from a session changes the phase and drops the PIN request;
        // the screen asked for again (the next person) starts empty too.
        type();
        emit model.needsOwnPinChanged();
        QCOMPARE(form.pin(), QString());
        QCOMPARE(form.confirmation(), QString());
    }

    void devicePinShape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pin");
        QTest::newRow("four digits") << "0420" << true;
        QTest::newRow("three digits") << "123" << false;
        QTest::newRow("five digits") << "12345" << false;
        QTest::newRow("letter") << "12a4" << false;
        QTest::newRow("Arabic-Indic digits") << "١٢٣٤" << false;
        QTest::newRow("empty") << "" << false;
    }
    void devicePinShape()
    {
        QFETCH(QString, text);
        QFETCH(bool, pin);
        QCOMPARE(SetOwnPinViewModel::isPin(text), pin);
    }

    void restoreRunsOnlyOnce()
    {
        AppModel model;
        model.restoreSession();
        QTRY_COMPARE(model.phase(), AppModel::SignedOut);
        m_secrets->set(SupabaseClient::kMasterKey, storedSession(QStringLiteral("u1")).toStoredJson());
        model.restoreSession();
        QTest::qWait(50);
        QCOMPARE(model.phase(), AppModel::SignedOut);
        QVERIFY(!SupabaseClient::shared().masterSession());
    }
};

TL_TEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
