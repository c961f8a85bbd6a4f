#include "TestMain.h"
#include "UseSession.h"
#include "shell/AppModel.h"
#include "shell/SettingsKeys.h"

#include <QSettings>
#include <QQuickItem>
#include <QtTest>

// Signing out and in as people do: the person menu's "Sign out", a wrong
// password refused with its sentence, the right one let in, and the welcome
// slides of a first sign-in walked through; the sign-in screen fits a narrow
// and a wide window.
class TestLoginUse : public QObject
{
    Q_OBJECT
    UseSession use;

    QString passwordOf(DemoUser user)
    {
        for (const LocalBackend::Credential &c : use.backend().credentials())
            if (c.email == use.email(user))
                return c.password;
        return {};
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    void signOutFromThePersonMenu()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Sign out")));
        QVERIFY(use.waitForText(QStringLiteral("Sign in to your organization")));
    }

    void signInScreenFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void signInScreenFits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.waitForText(QStringLiteral("Sign in to your organization")));
        QVERIFY(use.fits());
    }

    void aWrongPasswordIsRefused()
    {
        QVERIFY(use.type(QStringLiteral("Email"), use.email(DemoUser::Manager)));
        QVERIFY(use.type(QStringLiteral("Password"), QStringLiteral("not the password")));
        QVERIFY(use.click(QStringLiteral("Sign in")));
        QVERIFY(use.waitForText(QStringLiteral(
            "Email or password didn't match. Check your spelling, or open the link from your invitation email if you "
            "haven't set a password yet.")));
        QCOMPARE(use.app()->phase(), AppModel::SignedOut);
    }

    // A first sign-in shows the welcome slides; "Get started" on the last enters the app.
    void signInAndWalkTheWelcome()
    {
        const QString password = passwordOf(DemoUser::Manager);
        QVERIFY(!password.isEmpty());
        QVERIFY(use.type(QStringLiteral("Password"), password));
        QVERIFY(use.press(Qt::Key_Return));
        QVERIFY(use.waitFor([this] { return use.app()->phase() == AppModel::SignedIn; }, QStringLiteral("signed in")));
        QVERIFY(use.waitForText(QStringLiteral("Skip")));
        QVERIFY(use.fits());
        for (int slide = 0; slide < 8 && !use.findNow(QStringLiteral("Get started")); ++slide)
            QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.click(QStringLiteral("Get started")));
        QVERIFY(use.waitForGone(QStringLiteral("Skip")));
        QVERIFY(use.waitForText(QStringLiteral("More")));
    }
};

TL_TEST_MAIN(TestLoginUse)
#include "tst_loginuse.moc"
