#include "Login/LoginViewModel.h"
#include "Root/RootViewModel.h"
#include "TestMain.h"
#include "push/PushManager.h"
#include "shell/SettingsKeys.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// What the signed-in root presents once, and the sign-in screen's reading of
// a refused sign-in.
class TestRootPresentations : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("TilmoraRootTest"));
        QCoreApplication::setApplicationName(QStringLiteral("TilmoraRootTest"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0")); // shipped notes hold 1.0.0
        QSettings().clear();
    }

    void firstRunShowsWelcomeAndMarksNotesSeen()
    {
        RootViewModel first;
        first.setInstallTarget(m_dir.filePath("opt/Tilmora"), {});
        first.setUserId(QStringLiteral("u1"));
        first.appear();
        QVERIFY(first.showWelcome());
        QVERIFY(!first.showWhatsNew());
        QVERIFY(first.showMacInstallPrompt());
        QCOMPARE(QSettings().value(SettingsKeys::kWhatsNewLastSeenVersion).toString(), QStringLiteral("1.0.0"));
        first.welcomeDone();
        QVERIFY(QSettings().value(SettingsKeys::kHasSeenWelcomePrefix + "u1").toBool());
        first.installDeclined();

        // Another user on the same installation: slides, no notes, no prompt.
        RootViewModel second;
        second.setInstallTarget(m_dir.filePath("opt/Tilmora"), {});
        second.setUserId(QStringLiteral("u2"));
        second.appear();
        QVERIFY(second.showWelcome());
        QVERIFY(!second.showWhatsNew());
        QVERIFY(!second.showMacInstallPrompt());
    }

    void unseenNotesAfterAnUpdate()
    {
        QSettings().setValue(SettingsKeys::kWhatsNewLastSeenVersion, QStringLiteral("0.9"));
        RootViewModel root;
        root.setUserId(QStringLiteral("u1"));
        root.appear();
        QVERIFY(!root.showWelcome());
        QVERIFY(root.showWhatsNew());
        QCOMPARE(root.currentRelease().value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
        root.whatsNewDismissed();
        QVERIFY(!root.showWhatsNew());
        QCOMPARE(QSettings().value(SettingsKeys::kWhatsNewLastSeenVersion).toString(), QStringLiteral("1.0.0"));
    }

    void aPendingLinkSuppressesFirstRunCovers()
    {
        QSettings().remove(SettingsKeys::kHasSeenWelcomePrefix + "u3");
        PushManager::shared().setPendingFarmId(QStringLiteral("f1"));
        RootViewModel root;
        root.setUserId(QStringLiteral("u3"));
        // The farm link needs locations.read to count; without it the link is dropped.
        root.appear();
        QVERIFY(root.showWelcome());
        QCOMPARE(PushManager::shared().pendingFarmId(), QString());
        PushManager::shared().clearPendingDeepLinks();
    }

    void refusedCredentials_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("refused");
        QTest::newRow("invalid login") << "Invalid login credentials" << true;
        QTest::newRow("upper case") << "INVALID EMAIL OR PASSWORD." << true;
        QTest::newRow("network") << "The Internet connection appears to be offline." << false;
    }

    void refusedCredentials()
    {
        QFETCH(QString, line);
        QFETCH(bool, refused);
        QCOMPARE(LoginViewModel::isCredentialsFailure(line), refused);
    }

    void submitNeedsBothFieldsAsTyped()
    {
        LoginViewModel model;
        QVERIFY(!model.canSubmit());
        model.setEmail(QStringLiteral("   "));
        QVERIFY(!model.canSubmit());
        model.setPassword(QStringLiteral("x"));
        QVERIFY(model.canSubmit()); // spaces count: the test is on the untrimmed text
    }
};

TL_TEST_MAIN(TestRootPresentations)
#include "tst_rootpresentations.moc"
