// What an open screen offers follows the person's grants. The viewer, made
// manager and lead of Hillside Greenhouses alone, removes their own access there
// in farm settings: the settings page and the farm page under it stop offering
// what they offered, without being opened again. A notice that the person's
// grants changed does the same.
#include "Database.h"
#include "FarmGrants.h"
#include "FarmSettings/FarmSettingsViewModel.h"
#include "Farms/FarmDetailViewModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/ChangeNotice.h"
#include "shell/AppModel.h"

#include <QQuickItem>
#include <QtTest>

namespace {

const QString kAllFarmsNorth = QStringLiteral("North Field Farm");
const QString kAllFarmsHill = QStringLiteral("Hillside Greenhouses");

} // namespace

class TestAllFarmsGrantsUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QString m_orgId;
    QHash<QString, QString> m_farmIds; // by farm name

    Database db() { return FarmGrants::database(use); }

private slots:
    void initTestCase()
    {
        QVERIFY(use.start(DemoUser::Owner));
        m_orgId = use.app()->orgId();
        for (const QString &name : {kAllFarmsNorth, kAllFarmsHill}) {
            const QString farm =
                db().scalar(QStringLiteral("SELECT id::text FROM premises WHERE name = $1"), {name}).toString();
            m_farmIds.insert(name, farm);
        }
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), m_farmIds.value(kAllFarmsHill));
        QVERIFY(use.signInAs(DemoUser::Viewer));
    }
    void cleanup() { use.cleanup(); }

    // Leading Hillside (a role that manages its access too), the viewer removes
    // their own access there in its settings.
    void aGrantRemovedInFarmSettingsReachesTheOpenScreens()
    {
        const QString hill = m_farmIds.value(kAllFarmsHill);
        const QString role = Database::newId();
        db().exec(QStringLiteral("INSERT INTO roles (id, organization_id, name, description) "
                                 "VALUES ($1::uuid, $2::uuid, 'Farm lead', 'Runs one farm and who reaches it.')"),
                  {role, m_orgId});
        db().exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT $1::uuid, id "
                                 "FROM permissions WHERE key = ANY($2::text[])"),
                  {role, QStringLiteral("{farms.update,locations.read,locations.create,locations.update,settings.read,"
                                        "team.read,team.roles.manage,siteplans.read}")});
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Farm lead"), hill);
        use.app()->refreshPermissions();
        QVERIFY(use.waitFor([&] { return use.app()->can(QStringLiteral("team.roles.manage"), hill); },
                            QStringLiteral("the new grant read")));

        auto *farm =
            FarmGrants::openScreen<FarmDetailViewModel>(use, QStringLiteral("FarmDetailView"), {{"farmId", hill}},
                                                        [](FarmDetailViewModel *m) { return m->loaded(); });
        QVERIFY(farm);
        QVERIFY(farm->canEditFarm());
        QVERIFY(use.find(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Farm settings")));
        QVERIFY(use.waitForText(QStringLiteral("Grant access to a member")));
        QVERIFY(use.waitForLoads());
        auto *settings = FarmGrants::shownModel<FarmSettingsViewModel>(use, QStringLiteral("the farm settings"),
                                                                       [](FarmSettingsViewModel *) { return true; });
        QVERIFY(settings);
        QVERIFY(settings->canManageAccess());

        QVERIFY(use.click(QStringLiteral("Remove access")));
        QVERIFY(use.click(QStringLiteral("Remove")));
        QVERIFY(use.waitFor(
            [&] {
                return db()
                    .queryRaw(QStringLiteral("SELECT 1 FROM membership_roles mr JOIN organization_memberships m "
                                             "ON m.id = mr.membership_id JOIN auth.users u ON u.id = m.user_id "
                                             "WHERE u.email = $1 AND mr.resource_scope_id = $2::uuid"),
                              {use.email(DemoUser::Viewer), hill})
                    .isEmpty();
            },
            QStringLiteral("the viewer's Hillside roles gone")));
        // The page that removed them stops offering access, and the farm page under it its edits.
        QVERIFY(use.waitFor([&] { return !settings->canManageAccess(); }, QStringLiteral("access no longer managed")));
        QVERIFY(use.waitForGone(QStringLiteral("Grant access to a member")));
        QVERIFY(!farm->canEditFarm());
        QVERIFY(use.click(QStringLiteral("Back")));
        QVERIFY(use.waitForGone(QStringLiteral("More")));
        QVERIFY(!FarmGrants::serverAcceptsPatch(use, QStringLiteral("premises"), hill, QStringLiteral("name")));
        QVERIFY(!FarmGrants::serverHolds(m_orgId, hill, QStringLiteral("team.roles.manage")));
    }

    // Another device gave the role back; a notice that grants changed reaches the open page.
    void aNoticeThatGrantsChangedReachesTheOpenScreen()
    {
        const QString hill = m_farmIds.value(kAllFarmsHill);
        auto *farm =
            FarmGrants::openScreen<FarmDetailViewModel>(use, QStringLiteral("FarmDetailView"), {{"farmId", hill}},
                                                        [](FarmDetailViewModel *m) { return m->loaded(); });
        QVERIFY(farm);
        QVERIFY(!farm->canEditFarm());
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), hill);
        // Nothing told the app yet: it offers what it knew.
        use.settle();
        QVERIFY(!farm->canEditFarm());
        QVERIFY(!use.findNow(QStringLiteral("More")));

        QSignalSpy capabilities(farm, &ScreenModel::capabilitiesChanged);
        ChangeNotice::shared().report(ChangeNotice::Grants);
        QVERIFY(use.waitFor([&] { return farm->canEditFarm(); }, QStringLiteral("the farm's edits offered")));
        QVERIFY(!capabilities.isEmpty());
        QVERIFY(use.find(QStringLiteral("More")));
        QVERIFY(FarmGrants::serverAcceptsPatch(use, QStringLiteral("premises"), hill, QStringLiteral("name")));
    }
};

TL_TEST_MAIN(TestAllFarmsGrantsUse)
#include "tst_allfarmsgrantsuse.moc"
