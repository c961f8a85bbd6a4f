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

    // Someone signing in on this computer for the first time is welcomed; so is
    // the next one, in the same window.
    void welcomeSlidesOfAFirstSignIn_data()
    {
        QTest::addColumn<int>("who");
        QTest::addColumn<bool>("tinyFirst");
        QTest::newRow("viewer") << int(DemoUser::Viewer) << false;
        QTest::newRow("cultivator") << int(DemoUser::Cultivator) << false;
        // A window made before a window manager sizes it: the welcome is built
        // at 3x3 and grows afterwards, its first slide still whole.
        QTest::newRow("a window sized after the sign-in") << int(DemoUser::Owner) << true;
    }
    void welcomeSlidesOfAFirstSignIn()
    {
        QFETCH(int, who);
        QFETCH(bool, tinyFirst);
        const auto person = DemoUser(who);
        QVERIFY(signOut());
        use.showWelcome();
        QVERIFY(use.type(QStringLiteral("Email"), use.email(person)));
        QVERIFY(use.type(QStringLiteral("Password"), password(person)));
        if (tinyFirst) {
            const QSize size = use.window()->size();
            QVERIFY(use.resize(QSize(3, 3)));
            QVERIFY(use.press(Qt::Key_Return));
            QVERIFY(use.waitFor([this] { return use.findType(QStringLiteral("WelcomeView")) != nullptr; },
                                QStringLiteral("the welcome")));
            QVERIFY(use.resize(size));
        } else {
            QVERIFY(use.click(QStringLiteral("Sign in")));
        }
        // The slides open on the first, each shown whole in its turn.
        const QStringList titles{QStringLiteral("Welcome to Tilmora"), QStringLiteral("Track every plant"),
                                 QStringLiteral("Stay Metrc-ready"), QStringLiteral("Never miss a renewal")};
        for (qsizetype slide = 0; slide < titles.size(); ++slide) {
            QVERIFY(use.waitForText(titles.at(slide)));
            QVERIFY(use.waitFor([&] { return use.count(titles.at(slide)) == 1; },
                                QStringLiteral("only the slide ") + titles.at(slide) + QStringLiteral(" in view")));
            if (slide + 1 < titles.size()) {
                QVERIFY(!use.findNow(QStringLiteral("Get started")));
                QVERIFY(use.click(QStringLiteral("Continue")));
            }
        }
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
