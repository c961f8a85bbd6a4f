// The team screen as people use it: a farm's role shown with the farm, an
// invitation to one farm naming it, and an invitation revoked from its row's menu.
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

class TestTeamUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The row that shows `text`: the nearest enclosing item of the given type.
    static QQuickItem *rowOf(QQuickItem *item, const char *type)
    {
        for (QQuickItem *p = item; p; p = p->parentItem())
            if (QString::fromLatin1(p->metaObject()->className()).contains(QLatin1String(type)))
                return p;
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(use.startScreen(DemoUser::Owner, QStringLiteral("TeamView"), {}, {1100, 2000})); }
    void cleanup() { use.cleanup(); }

    // A role on one farm stands apart from the organization's roles and names its farm.
    void farmRoleNamesTheFarm()
    {
        QVERIFY(use.waitForText(QStringLiteral("Farm roles: Cultivator on North Field Farm")));
    }

    // An invitation to one farm names that farm beside its role.
    void aFarmInvitationNamesItsFarm()
    {
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("INSERT INTO organization_invites (organization_id, email, premises_id, expires_at, "
                               "token, status) SELECT organization_id, 'farmhand@greenvalley.example', id, "
                               "now() + interval '10 days', md5(random()::text), 'pending' FROM premises "
                               "WHERE name = 'North Field Farm'"));
        QVERIFY(use.click(QStringLiteral("Refresh")));
        QVERIFY(use.find(QStringLiteral("farmhand@greenvalley.example")));
        // The row as it stands once the reads are done: each read lays the list out anew.
        QVERIFY(use.waitForLoads());
        QQuickItem *row = rowOf(use.findNow(QStringLiteral("farmhand@greenvalley.example")), "TeamInviteRow");
        QVERIFY(row);
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^Member · North Field Farm · expires ")), row));
    }

    // An expired invitation shows its whole address with the chip right after
    // it when the row has room for both.
    void anExpiredInvitationShowsItsWholeAddress()
    {
        const QString email = QStringLiteral("newhire@greenvalley.example");
        Database db(use.backend().databaseUrl());
        db.exec(
            QStringLiteral("UPDATE organization_invites SET expires_at = now() - interval '1 day' WHERE email = $1"),
            {email});
        const auto renew = qScopeGuard([&] {
            db.exec(QStringLiteral("UPDATE organization_invites SET expires_at = now() + interval '10 days' "
                                   "WHERE email = $1"),
                    {email});
            use.click(QStringLiteral("Refresh"));
            use.waitForLoads();
        });
        QVERIFY(use.click(QStringLiteral("Refresh")));
        QVERIFY(use.waitForText(QStringLiteral("expired")));
        QVERIFY(use.waitForLoads());
        QQuickItem *address = use.findNow(email);
        QVERIFY(address);
        QVERIFY2(!address->property("truncated").toBool(),
                 qPrintable(QStringLiteral("%1 px shown of %2")
                                .arg(address->width())
                                .arg(address->property("implicitWidth").toReal())));
        QQuickItem *chip = use.findNow(QStringLiteral("expired"), rowOf(address, "TeamInviteRow"));
        QVERIFY(chip);
        QVERIFY(chip->mapToScene(QPointF()).x() - address->mapToScene(QPointF(address->width(), 0)).x() < 20);
    }

    void revokeAnInvitation()
    {
        const QString email = QStringLiteral("newhire@greenvalley.example");
        QQuickItem *row = rowOf(use.find(email), "TeamInviteRow");
        QVERIFY(row);
        QVERIFY(use.click(QStringLiteral("More"), row));
        QVERIFY(use.click(QStringLiteral("Revoke invitation")));
        QVERIFY(use.waitForGone(email));
        Database db(use.backend().databaseUrl());
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT status FROM organization_invites WHERE email = $1"), {email}).toString(),
            QStringLiteral("revoked"));
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestTeamUse)
#include "tst_teamuse.moc"
