#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

// A desktop whose preferred language is Spanish while its formats are the
// plain C ones (LANGUAGE=es over LANG=C.UTF-8, as the test's environment sets):
// Qt then reports a Spanish system locale that still names months and days in
// English. The app starts in Spanish and writes its dates wholly in Spanish.
class TestSpanishSystemUse : public QObject
{
    Q_OBJECT
    UseSession use;

    QStringList matching(const QRegularExpression &pattern)
    {
        QStringList out;
        for (const QString &text : use.shownTexts())
            if (pattern.match(text).hasMatch())
                out.append(text);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QLocale::system().language() == QLocale::Spanish,
                 "the test runs with LANGUAGE=es and LANG=C.UTF-8 (tests/CMakeLists.txt)");
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1400)));
        QCOMPARE(Translator::shared().locale(), QStringLiteral("es"));
    }
    void cleanup() { use.cleanup(); }

    void formatsSpeakTheLanguage()
    {
        const QLocale formats = Translator::formatsFor(QStringLiteral("es"));
        QCOMPARE(formats.monthName(1), QStringLiteral("enero"));
        QCOMPARE(formats.toString(QDate(2027, 1, 5), QStringLiteral("d 'de' MMMM")), QStringLiteral("5 de enero"));
        // English chosen in the app on that desktop reads English months.
        QCOMPARE(Translator::formatsFor(QStringLiteral("en")).monthName(1), QStringLiteral("January"));
    }

    // A reminder's date reads in Spanish in the inbox, twice over.
    void inboxDatesReadInSpanish()
    {
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body) "
                               "SELECT $1::uuid, id, 'metrc_queue', 'A Metrc entry is overdue', $2 "
                               "FROM auth.users WHERE email = $3"),
                {use.app()->orgId(), QStringLiteral("It was due January 5, 2027."), use.email(DemoUser::Owner)});
        const QRegularExpression english(QStringLiteral(
            "\\b(January|February|March|April|May|June|July|August|September|October|November|December)\\b"));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.openTab(QStringLiteral("overview")));
            QVERIFY(use.click(QStringLiteral("Notifications")));
            QVERIFY(use.waitForText(QStringLiteral("Vencía el 5 de enero de 2027.")));
            const QStringList left = matching(english);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
            QVERIFY(use.click(QStringLiteral("Back")));
            QVERIFY(use.waitForGone(QStringLiteral("Vencía el 5 de enero de 2027.")));
        }
    }
};

TL_TEST_MAIN(TestSpanishSystemUse)
#include "tst_spanishsystemuse.moc"
