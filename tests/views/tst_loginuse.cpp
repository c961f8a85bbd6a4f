#include "TestMain.h"
#include "UseSession.h"
#include "shell/AppModel.h"

#include <QtTest>

// Signing in and out as people do: "Sign out" from the person menu, a wrong
// password refused on the sign-in screen, the right one let in, the welcome
// slides of a first sign-in gone through; the sign-in screen fits a narrow
// and a wide window.
class TestLoginUse : public QObject
{
    Q_OBJECT
    UseSession use;

    QString password(DemoUser user)
    {
        for (const LocalBackend::Credential &credential : use.backend().credentials())
            if (credential.email == use.email(user))
                return credential.password;
        return {};
    }

    bool signOut()
    {
        return use.openTab(QStringLiteral("overview")) && use.click(QStringLiteral("More")) &&
               use.click(QStringLiteral("Sign out")) && use.waitForText(QStringLiteral("Sign in to your organization"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Manager)); }
    void cleanup() { use.cleanup(); }

    void signOutThenAWrongPasswordThenTheRightOne()
    {
        QVERIFY(signOut());
        QCOMPARE(use.app()->phase(), AppModel::SignedOut);
        QVERIFY(use.type(QStringLiteral("Email"), use.email(DemoUser::Manager)));
        QVERIFY(use.type(QStringLiteral("Password"), QStringLiteral("not-the-password")));
        QVERIFY(use.click(QStringLiteral("Sign in")));
        QVERIFY(use.waitForText(QStringLiteral("Email or password didn't match. Check your spelling, or open the link "
                                               "from your invitation email if you haven't set a password yet.")));
        QCOMPARE(use.app()->phase(), AppModel::SignedOut);

        QVERIFY(use.type(QStringLiteral("Password"), password(DemoUser::Manager)));
        QVERIFY(use.press(Qt::Key_Return));
        QVERIFY(
            use.waitFor([this] { return use.app()->phase() == AppModel::SignedIn; }, QStringLiteral("the sign-in")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("RootView")) != nullptr; },
                            QStringLiteral("the signed-in root")));
        QCOMPARE(use.app()->email(), use.email(DemoUser::Manager));
    }

    // Someone signing in on this computer for the first time is welcomed.
    void welcomeSlidesOfAFirstSignIn()
    {
        QVERIFY(signOut());
        use.showWelcome();
        QVERIFY(use.type(QStringLiteral("Email"), use.email(DemoUser::Viewer)));
        QVERIFY(use.type(QStringLiteral("Password"), password(DemoUser::Viewer)));
        QVERIFY(use.click(QStringLiteral("Sign in")));
        for (int slide = 0; slide < 10 && !use.findNow(QStringLiteral("Get started")); ++slide)
            QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.click(QStringLiteral("Get started")));
        QVERIFY(use.waitForGone(QStringLiteral("Get started")));
        QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("RootView")) != nullptr; },
                            QStringLiteral("the signed-in root")));
    }

    void signInFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 900);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void signInFits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        if (use.app()->phase() == AppModel::SignedIn)
            QVERIFY(signOut());
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestLoginUse)
#include "tst_loginuse.moc"
