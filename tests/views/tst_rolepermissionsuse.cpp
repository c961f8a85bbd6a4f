#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "shell/AppModel.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

// A role's permissions page as people use it, reached from the team page:
// read again on F5, and gone back from, in words, once the role was deleted
// on another device.
class TestRolePermissionsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openTeam()
    {
        return use.openTab(QStringLiteral("overview")) && use.waitForLoads() && use.click(QStringLiteral("More")) &&
               use.click(QStringLiteral("Team & invites")) && use.waitForText(QStringLiteral("Roles"));
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 1200))); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    // A role of the organization's own, opened; another person grants it a
    // permission (F5 shows it), then deletes it: F5 again, and the page goes
    // back to the team, which says the role no longer exists.
    void aRoleDeletedElsewhereGoesBackInWords()
    {
        Database db(use.backend().databaseUrl());
        const QString role = QStringLiteral("Trimmer");
        db.exec(QStringLiteral("INSERT INTO roles (organization_id, name, description) VALUES ($2::uuid, $1, "
                               "'Trims the harvest.')"),
                {role, use.app()->orgId()});
        const auto putBack = qScopeGuard([&] { db.exec(QStringLiteral("DELETE FROM roles WHERE name = $1"), {role}); });
        QVERIFY(openTeam());
        QVERIFY(use.click(role));
        QQuickItem *count = use.find(QStringLiteral("grantedCount"));
        QVERIFY(count);
        QVERIFY(use.waitFor([&] { return count->property("text").toString().startsWith(QLatin1String("0 / ")); },
                            QStringLiteral("no permission granted")));

        db.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT r.id, p.id FROM roles r, "
                               "permissions p WHERE r.name = $1 AND p.key = 'plants.read'"),
                {role});
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitFor([&] { return count->property("text").toString().startsWith(QLatin1String("1 / ")); },
                            QStringLiteral("the permission granted elsewhere")));

        db.exec(QStringLiteral("DELETE FROM role_permissions WHERE role_id IN (SELECT id FROM roles WHERE name = $1)"),
                {role});
        db.exec(QStringLiteral("DELETE FROM roles WHERE name = $1"), {role});
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForText(QStringLiteral("That role no longer exists.")));
        QVERIFY(use.waitForText(QStringLiteral("See exactly what each role can do.")));
        QCOMPARE(use.count(role), 0);
    }
};

TL_TEST_MAIN(TestRolePermissionsUse)
#include "tst_rolepermissionsuse.moc"
