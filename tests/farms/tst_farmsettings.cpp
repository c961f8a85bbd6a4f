#include "AwaitTask.h"
#include "Database.h"
#include "FarmSettings/FarmSettingsSheetModels.h"
#include "FarmSettings/FarmSettingsViewModel.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Team/TeamSheetModels.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The farm settings page and its sheets against the local backend: what they
// send is what the tables then hold, refusals reach the user as sentences, and
// a move of spaces carries their living plants, lots and tags.
class TestFarmSettings : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_manager;
    OrgFixture::Member m_crew;
    QString m_farm, m_defaultPool, m_outdoorPool, m_crewRole, m_crewMembership;

    QJsonValue scalar(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        return db.scalar(sql, params);
    }
    void exec(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        db.exec(sql, params);
    }
    QString addSpace(const QString &name)
    {
        const QString id = Database::newId();
        exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type) "
                            "VALUES ($1, $2, $3, $4, 'greenhouse')"),
             {id, m_manager.orgId, m_farm, name});
        return id;
    }
    QString addPlant(const QString &space, const QString &stage, const QString &code, const QString &lot = {},
                     const QString &tag = {})
    {
        const QString id = Database::newId();
        exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, lot_id, official_uid, "
                            "internal_code, lifecycle_stage) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
             {id, m_manager.orgId, m_farm, space, lot.isEmpty() ? QVariant() : QVariant(lot),
              tag.isEmpty() ? QVariant() : QVariant(tag), code, stage});
        if (!tag.isEmpty())
            exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, "
                                "assigned_entity_type, assigned_entity_id, tag_pool_id) "
                                "VALUES ($1, $2, $3, 'plant', 'assigned', 'plant', $4, $5)"),
                 {m_manager.orgId, m_farm, tag, id, m_defaultPool});
        return id;
    }
    std::unique_ptr<FarmSettingsViewModel> loadedPage()
    {
        auto page = std::make_unique<FarmSettingsViewModel>();
        page->setFarmId(m_farm);
        page->load();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->busy(), 20000); }();
        return page;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        {
            Database &db = m_backend.database();
            m_manager = OrgFixture::addOrganization(db, QStringLiteral("Maya"),
                                                    {QStringLiteral("farms.update"), QStringLiteral("team.read"),
                                                     QStringLiteral("team.roles.manage"), QStringLiteral("team.invite"),
                                                     QStringLiteral("locations.read"), QStringLiteral("plants.read"),
                                                     QStringLiteral("tags.read")});
            m_crew = OrgFixture::addMember(db, m_manager.orgId, QStringLiteral("Ciro"), {QStringLiteral("plants.read")},
                                           QStringLiteral("Field crew"));
            m_farm = OrgFixture::addFarm(db, m_manager.orgId, QStringLiteral("North Field"));
            m_defaultPool = Database::newId();
            m_outdoorPool = Database::newId();
            db.exec(QStringLiteral("INSERT INTO tag_pools (id, organization_id, premises_id, name, is_default) VALUES "
                                   "($1, $3, $4, 'North tags', true), ($2, $3, $4, 'Outdoor', false)"),
                    {m_defaultPool, m_outdoorPool, m_manager.orgId, m_farm});
            m_crewRole = db.scalar(QStringLiteral("SELECT id FROM roles WHERE name = 'Field crew'")).toString();
            m_crewMembership =
                db.scalar(QStringLiteral("SELECT id FROM organization_memberships WHERE user_id = $1"), {m_crew.userId})
                    .toString();
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_manager.email, m_manager.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The page reads the farm, its sets (default first), who reaches it, and the
    // roles and members for the sheets.
    void pageLoadsEverySection()
    {
        const auto page = loadedPage();
        QCOMPARE(page->errorText(), QString());
        QCOMPARE(page->farmMap().value("name").toString(), QStringLiteral("North Field"));
        QCOMPARE(page->farmMap().value("isActive").toBool(), true);
        QCOMPARE(page->poolRows().size(), 2);
        QCOMPARE(page->poolRows().at(0).name, QStringLiteral("North tags"));
        QCOMPARE(page->poolRows().at(1).name, QStringLiteral("Outdoor"));
        QStringList names;
        for (const QVariant &m : page->access())
            names.append(m.toMap().value("name").toString());
        QCOMPARE(names, (QStringList{"Ciro", "Maya"}));
        QCOMPARE(page->access().first().toMap().value("canRevoke").toBool(), false); // organization-wide only
        QCOMPARE(page->members().size(), 2);
        QCOMPARE(page->members().first().toMap().value("name").toString(), QStringLiteral("Maya"));
        QStringList roles;
        for (const QVariant &r : page->roles())
            roles.append(r.toMap().value("name").toString());
        QCOMPARE(roles, (QStringList{"Field crew", "Member"}));
    }

    // A farm role granted through the sheet shows on the page as a farm chip; the
    // removal question names it; revoking leaves the organization-wide role.
    void grantThenRevoke()
    {
        const auto page = loadedPage();
        GrantFarmAccessSheetModel grant;
        grant.setProperty("premisesId", m_farm);
        grant.setRoles(page->roles());
        grant.setMembers(page->members());
        QCOMPARE(grant.roleId(), m_crewRole); // "Field crew" matches the farm rule
        // Not Maya, who grants and whose membership is the oldest: the next member.
        QCOMPARE(grant.membershipId(), m_crewMembership);
        grant.setMembershipId(m_crewMembership);
        QSignalSpy granted(&grant, &GrantFarmAccessSheetModel::granted);
        grant.submit();
        QTRY_COMPARE_WITH_TIMEOUT(granted.size(), 1, 20000);
        QCOMPARE(grant.errorText(), QString());
        QCOMPARE(scalar("SELECT count(*) FROM membership_roles WHERE membership_id = $1 AND resource_scope_id = $2",
                        {m_crewMembership, m_farm})
                     .toInteger(),
                 1);

        page->loadAccess();
        // Wait for the new read itself: the page may still show the list from before the grant.
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && page->access().first().toMap().value("chips").toList().size() == 2,
                                 20000);
        const QVariantMap ciro = page->access().first().toMap();
        QCOMPARE(ciro.value("canRevoke").toBool(), true);
        const QVariantList chips = ciro.value("chips").toList();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(0).toMap().value("organization").toBool(), false);
        QCOMPARE(chips.at(1).toMap().value("organization").toBool(), true);
        QCOMPARE(page->revokeTitle(m_crewMembership), QStringLiteral("Remove access for Ciro?"));
        QCOMPARE(page->revokeMessage(m_crewMembership),
                 QStringLiteral("This removes Field crew on North Field. Organization-wide roles aren't affected."));

        page->revoke(m_crewMembership);
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && page->access().first().toMap().value("chips").toList().size() == 1,
                                 20000);
        QCOMPARE(page->errorText(), QString());
        QCOMPARE(
            scalar("SELECT count(*) FROM membership_roles WHERE membership_id = $1", {m_crewMembership}).toInteger(),
            1);
    }

    // A role deleted while the grant sheet was open: the sheet says it is
    // gone, not that the person lacks the right; nothing is granted.
    void grantOfADeletedRoleSaysItIsGone()
    {
        Database &db = m_backend.database();
        const QString brief = Database::newId();
        db.exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES ($1, $2, 'Short-lived')"),
                {brief, m_manager.orgId});
        const auto page = loadedPage();
        GrantFarmAccessSheetModel grant;
        grant.setProperty("premisesId", m_farm);
        grant.setRoles(page->roles());
        grant.setMembers(page->members());
        grant.setMembershipId(m_crewMembership);
        grant.setRoleId(brief);
        QCOMPARE(grant.roleId(), brief);
        db.exec(QStringLiteral("DELETE FROM roles WHERE id = $1"), {brief});
        QSignalSpy granted(&grant, &GrantFarmAccessSheetModel::granted);
        grant.submit();
        QTRY_VERIFY_WITH_TIMEOUT(!grant.busy() && !grant.errorText().isEmpty(), 20000);
        QCOMPARE(grant.errorText(), QStringLiteral("That role no longer exists. Choose another one."));
        QCOMPARE(granted.size(), 0);
    }

    // A pending invitation lists the role it carries, also for someone who may
    // read the team but not manage its roles (who reads no roles list).
    void pendingInvitationShowsItsRole()
    {
        Database &db = m_backend.database();
        const OrgFixture::Member lead = OrgFixture::addMember(
            db, m_manager.orgId, QStringLiteral("Lea"),
            {QStringLiteral("team.read"), QStringLiteral("farms.update"), QStringLiteral("locations.read")},
            QStringLiteral("Lead"));
        const QString invite = Database::newId();
        db.exec(QStringLiteral("INSERT INTO organization_invites (id, organization_id, email, role_id, premises_id, "
                               "expires_at, token) VALUES ($1, $2, 'picker@example.test', $3, $4, now() + interval "
                               "'7 days', $5)"),
                {invite, m_manager.orgId, m_crewRole, m_farm, QStringLiteral("token-") + invite});
        const auto signBack = qScopeGuard([&] {
            db.exec(QStringLiteral("DELETE FROM organization_invites WHERE id = $1"), {invite});
            awaitTask(m_app->signInAsync(m_manager.email, m_manager.password));
        });
        for (const bool manager : {true, false}) {
            if (!manager)
                awaitTask(m_app->signInAsync(lead.email, lead.password));
            const auto page = loadedPage();
            QString details;
            for (const QVariant &row : page->invites())
                if (row.toMap().value(QStringLiteral("id")).toString() == invite)
                    details = row.toMap().value(QStringLiteral("details")).toString();
            QVERIFY2(details.startsWith(QStringLiteral("Field crew \u00b7 ")), qPrintable(details));
        }
    }

    // The invitation from the farm page carries the farm and the farm's default role.
    void inviteIsLimitedToTheFarm()
    {
        const auto page = loadedPage();
        InviteMemberSheetModel invite;
        invite.setProperty("premisesId", m_farm);
        invite.setRoles(page->roles());
        QCOMPARE(invite.roleId(), m_crewRole);
        invite.setEmail(QStringLiteral(" \tNew.Hire@Example.test "));
        QSignalSpy invited(&invite, &InviteMemberSheetModel::invited);
        invite.send();
        QTRY_VERIFY_WITH_TIMEOUT(!invite.busy(), 20000);
        if (invited.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no portal address for invitations here: ") + invite.errorText()));
        QCOMPARE(invite.sentTo(), QStringLiteral("New.Hire@Example.test"));
        QCOMPARE(scalar("SELECT premises_id::text FROM organization_invites WHERE email = 'New.Hire@Example.test'")
                     .toString(),
                 m_farm);
    }

    // New, renamed and relinked, refused while in use, merged away.
    void tagSetEditor()
    {
        const auto page = loadedPage();
        ManageTagPoolSheetModel create;
        create.setProperty("premisesId", m_farm);
        create.setAllPools(page->pools());
        create.setPool({});
        QVERIFY(!create.isEditing());
        create.setName(QStringLiteral(" \t "));
        QVERIFY(!create.canSave());
        create.setName(QStringLiteral("  Greenhouse tags\t"));
        create.setLicenseNumber(QStringLiteral("  CCL-42 "));
        QSignalSpy created(&create, &ManageTagPoolSheetModel::done);
        create.submit();
        QTRY_COMPARE_WITH_TIMEOUT(created.size(), 1, 20000);
        QCOMPARE(scalar("SELECT l.license_number FROM tag_pools t JOIN licenses l ON l.id = t.license_id "
                        "WHERE t.name = 'Greenhouse tags'")
                     .toString(),
                 QStringLiteral("CCL-42"));

        page->loadPools();
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && page->poolRows().size() == 3, 20000);
        // The default set offers no danger zone.
        ManageTagPoolSheetModel editDefault;
        editDefault.setAllPools(page->pools());
        editDefault.setPool(page->pools().at(0).toMap());
        QVERIFY(editDefault.isEditing());
        QVERIFY(!editDefault.showDangerZone());

        // Outdoor holds a tag: deleting it is refused with the backend's sentence.
        exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, tag_pool_id) "
                            "VALUES ($1, $2, 'OUT-0001', 'plant', $3)"),
             {m_manager.orgId, m_farm, m_outdoorPool});
        ManageTagPoolSheetModel outdoor;
        outdoor.setAllPools(page->pools());
        for (const QVariant &p : page->pools())
            if (p.toMap().value("id").toString() == m_outdoorPool)
                outdoor.setPool(p.toMap());
        QVERIFY(outdoor.showDangerZone());
        QCOMPARE(outdoor.mergeTargetId(), m_defaultPool); // the first other set
        outdoor.remove();
        QTRY_VERIFY_WITH_TIMEOUT(!outdoor.busy(), 20000);
        QCOMPARE(outdoor.errorText(), QStringLiteral("This tag set still has spaces, tags or plants."));
        QCOMPARE(outdoor.mergeMessage(), QStringLiteral("Every structure, tag, plant, and lot moves to North tags. "
                                                        "This set is then removed and can't be undone."));
        QSignalSpy merged(&outdoor, &ManageTagPoolSheetModel::done);
        outdoor.merge();
        QTRY_COMPARE_WITH_TIMEOUT(merged.size(), 1, 20000);
        QCOMPARE(scalar("SELECT tag_pool_id::text FROM tag_inventory WHERE uid = 'OUT-0001'").toString(),
                 m_defaultPool);
        QCOMPARE(scalar("SELECT count(*) FROM tag_pools WHERE id = $1", {m_outdoorPool}).toInteger(), 0);
    }

    // Two spaces move with their living plants, a lot and a tag; a harvested
    // plant keeps its set. The summary names what was sent, even when the form
    // changes while the request runs.
    void moveTwoSpacesWithPlantsAndLots()
    {
        const QString target = Database::newId();
        exec(QStringLiteral(
                 "INSERT INTO tag_pools (id, organization_id, premises_id, name) VALUES ($1, $2, $3, 'Flower')"),
             {target, m_manager.orgId, m_farm});
        const QString bed2 = addSpace(QStringLiteral("Bed 2"));
        const QString bed10 = addSpace(QStringLiteral("Bed 10"));
        addSpace(QStringLiteral("bed 1"));
        const QString lot = Database::newId();
        exec(QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, "
                            "lifecycle_stage) VALUES ($1, $2, $3, $4, 'LOT-9', 'immature')"),
             {lot, m_manager.orgId, m_farm, bed10});
        const QString flowering =
            addPlant(bed2, QStringLiteral("flowering"), QStringLiteral("m-1"), {}, QStringLiteral("TG-1"));
        addPlant(bed10, QStringLiteral("immature"), QStringLiteral("m-2"), lot);
        addPlant(bed10, QStringLiteral("immature"), QStringLiteral("m-3"), lot);
        const QString harvested = addPlant(bed2, QStringLiteral("harvested"), QStringLiteral("m-4"));

        const auto page = loadedPage();
        AssignStructuresToTagSetSheetModel sheet;
        sheet.setProperty("premisesId", m_farm);
        sheet.setPools(page->pools());
        sheet.load();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loading(), 20000);
        QStringList names;
        for (const QVariant &s : sheet.spaces())
            names.append(s.toMap().value("name").toString());
        QCOMPARE(names, (QStringList{"bed 1", "Bed 2", "Bed 10"}));
        QCOMPARE(sheet.spaces().at(1).toMap().value("current").toString(),
                 QStringLiteral("Now: North tags · farm default"));
        QVERIFY(!sheet.canAssign());
        sheet.setTargetPoolId(target);
        sheet.toggle(bed2);
        sheet.toggle(bed10);
        QVERIFY(sheet.canAssign());
        sheet.submit();
        // The form stays live while the move runs; the summary keeps what was sent.
        sheet.setTargetPoolId(m_defaultPool);
        sheet.setReattribute(false);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), 20000);
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(sheet.resultMessage(),
                 QStringLiteral("Moved 2 structures, 4 plant records, 1 assigned tag to “Flower”."));

        // Read back through the client, as a screen would.
        SupabaseClient &client = SupabaseClient::shared();
        const QJsonArray spaces = awaitTask(client.selectJson(
            QStringLiteral("locations"), {{QStringLiteral("select"), QStringLiteral("name,tag_pool_id")},
                                          {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_farm},
                                          {QStringLiteral("tag_pool_id"), QStringLiteral("eq.") + target},
                                          {QStringLiteral("order"), QStringLiteral("name")}}));
        QCOMPARE(spaces.size(), 2);
        const QJsonArray plants = awaitTask(client.selectJson(
            QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("id,tag_pool_id")},
                                       {QStringLiteral("premises_id"), QStringLiteral("eq.") + m_farm},
                                       {QStringLiteral("order"), QStringLiteral("internal_code")}}));
        QCOMPARE(plants.size(), 4);
        for (const QJsonValue &p : plants) {
            const QString id = p.toObject().value("id").toString();
            QCOMPARE(p.toObject().value("tag_pool_id").toString(), id == harvested ? QString() : target);
        }
        const QJsonArray lots = awaitTask(
            client.selectJson(QStringLiteral("plant_lots"), {{QStringLiteral("select"), QStringLiteral("tag_pool_id")},
                                                             {QStringLiteral("id"), QStringLiteral("eq.") + lot}}));
        QCOMPARE(lots.first().toObject().value("tag_pool_id").toString(), target);
        QCOMPARE(
            scalar("SELECT tag_pool_id::text FROM tag_inventory WHERE assigned_entity_id = $1", {flowering}).toString(),
            target);
    }
};

TL_TEST_MAIN(TestFarmSettings)
#include "tst_farmsettings.moc"
