#include "Auth.h"
#include "Database.h"
#include "LocalBackend.h"
#include "TestMain.h"
#include "backend/ChangeNotice.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/Session.h"
#include "backend/SupabaseClient.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/SettingsKeys.h"
#include "shell/UpdateCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <qcorotask.h>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

// Two organizations; Alice belongs to both with different roles, Bob to Alpha,
// Carol to none.
const QString kAlpha = QStringLiteral("0a000000-0000-4000-8000-000000000001");
const QString kBeta = QStringLiteral("0b000000-0000-4000-8000-000000000002");
const QString kAlice = QStringLiteral("a1000000-0000-4000-8000-000000000001");
const QString kBob = QStringLiteral("b0000000-0000-4000-8000-000000000002");
const QString kCarol = QStringLiteral("c0000000-0000-4000-8000-000000000003");
const QString kNorthField = QStringLiteral("f1000000-0000-4000-8000-000000000001");
const QString kOldBarn = QStringLiteral("f2000000-0000-4000-8000-000000000002");
const QString kBetaOne = QStringLiteral("f3000000-0000-4000-8000-000000000003");

void seed(Database &db)
{
    const QString hash = Auth::hashPassword(kPassword);
    db.exec(QStringLiteral("INSERT INTO organizations (id, name) VALUES ($1, 'Alpha Farms'), ($2, 'Beta Growers')"),
            {kAlpha, kBeta});
    for (const auto &[id, email] : {std::pair{kAlice, "alice@example.com"}, std::pair{kBob, "bob@example.com"},
                                    std::pair{kCarol, "carol@example.com"}})
        db.exec(QStringLiteral("INSERT INTO auth.users (id, email, encrypted_password) VALUES ($1, $2, $3)"),
                {id, QString::fromLatin1(email), hash});
    db.exec(
        QStringLiteral("INSERT INTO user_profiles (id, display_name, email, preferred_locale) VALUES "
                       "($1, 'Alice Admin', 'alice@example.com', 'en'), ($2, 'Bob Grower', 'bob@example.com', NULL), "
                       "($3, NULL, 'carol@example.com', NULL)"),
        {kAlice, kBob, kCarol});
    db.exec(QStringLiteral("INSERT INTO premises (id, organization_id, name, city, state, is_active) VALUES "
                           "($1, $2, 'North Field', 'Eureka', 'CA', true), ($3, $4, 'Old Barn', NULL, NULL, false), "
                           "($5, $6, 'Beta One', NULL, NULL, true)"),
            {kNorthField, kAlpha, kOldBarn, kAlpha, kBetaOne, kBeta});
    const auto role = [&db](const QString &org, const QString &name, const QStringList &keys) {
        const QString roleId = Database::newId();
        db.exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES ($1, $2, $3)"),
                {roleId, org, name});
        for (const QString &key : keys)
            db.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) "
                                   "SELECT $1, id FROM permissions WHERE key = $2"),
                    {roleId, key});
        return roleId;
    };
    const QString manager =
        role(kAlpha, QStringLiteral("Manager"),
             {QStringLiteral("locations.read"), QStringLiteral("plants.read"), QStringLiteral("team.read")});
    const QString auditor = role(kAlpha, QStringLiteral("Auditor"), {QStringLiteral("audit.read")});
    const QString viewer = role(kBeta, QStringLiteral("Viewer"), {QStringLiteral("harvests.read")});
    const auto member = [&db](const QString &org, const QString &user, const QStringList &roles) {
        const QString membership = Database::newId();
        db.exec(
            QStringLiteral("INSERT INTO organization_memberships (id, organization_id, user_id) VALUES ($1, $2, $3)"),
            {membership, org, user});
        for (const QString &r : roles)
            db.exec(QStringLiteral("INSERT INTO membership_roles (id, membership_id, role_id) VALUES ($1, $2, $3)"),
                    {Database::newId(), membership, r});
    };
    member(kAlpha, kAlice, {manager, auditor});
    member(kBeta, kAlice, {viewer});
    member(kAlpha, kBob, {manager});
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The app model's session life against the local backend: sign-in, restore,
// context with and without an organization, organization switch, permission
// refresh, expiry and sign-out.
class TestAppModelSession : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LocalBackend> m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;

    void useBackend(LocalBackend &backend)
    {
        SupabaseClient::configureShared(QUrl(backend.url()), backend.publishableKey());
    }

    // Signs in and waits for the context load.
    bool signIn(AppModel &model, const QString &email)
    {
        QSignalSpy finished(&model, &AppModel::signInFinished);
        model.signIn(email, kPassword);
        if (!finished.wait(20000))
            return false;
        if (!finished.first().first().toString().isEmpty()) {
            qWarning() << "sign-in failed:" << finished.first().first().toString();
            return false;
        }
        return QTest::qWaitFor([&] { return !model.busy() && model.phase() != AppModel::Loading; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start({}, false));
        Database db(m_backend->databaseUrl());
        seed(db);
    }

    void init()
    {
        QSettings().clear();
        useBackend(*m_backend);
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        SupabaseClient::shared().signOut();
        ScreenCache::clearAll();
    }

    void signInLoadsTheContext()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("alice@example.com")));
        QCOMPARE(model.phase(), AppModel::SignedIn);
        QCOMPARE(model.userId(), kAlice);
        QCOMPARE(model.orgId(), kAlpha);
        QCOMPARE(model.orgName(), QStringLiteral("Alpha Farms"));
        QCOMPARE(model.displayName(), QStringLiteral("Alice Admin"));
        // The union of both roles' keys in the active organization.
        QCOMPARE(model.permissionList(), sorted({QStringLiteral("audit.read"), QStringLiteral("locations.read"),
                                                 QStringLiteral("plants.read"), QStringLiteral("team.read")}));
        QVERIFY(model.can(QStringLiteral("plants.read")));
        QVERIFY(!model.can(QStringLiteral("harvests.read")));
        QCOMPARE(model.organizationList().size(), 2);
        QCOMPARE(QSettings().value(SettingsKeys::kPreferredOrgId).toString(), kAlpha);
        QVERIFY(m_secrets->contains(SupabaseClient::kMasterKey));

        // Only the active farms, by name, cached under user|organization.
        QCOMPARE(model.farms().size(), 1);
        QCOMPARE(model.farms().first().id, kNorthField);
        QCOMPARE(model.farmList().first().toMap().value(QStringLiteral("cityState")).toString(),
                 QStringLiteral("Eureka, CA"));
        const auto cached = ScreenCache::load<QList<Premises>>(QStringLiteral("farms"), kAlice + u'|' + kAlpha);
        QVERIFY(cached);
        QCOMPARE(cached->size(), 1);
        QCOMPARE(model.cacheScope(), kAlice + u'|' + kAlpha + QStringLiteral("|all"));
    }

    void wrongPasswordReportsAndStaysSignedOut()
    {
        AppModel model;
        model.restoreSession();
        QTRY_COMPARE(model.phase(), AppModel::SignedOut);
        QSignalSpy finished(&model, &AppModel::signInFinished);
        model.signIn(QStringLiteral("alice@example.com"), QStringLiteral("wrong"));
        QVERIFY(finished.wait(20000));
        QVERIFY(!finished.first().first().toString().isEmpty());
        QCOMPARE(model.phase(), AppModel::SignedOut);
        QVERIFY(!SupabaseClient::shared().masterSession());
    }

    void restoresTheStoredSessionAndPreferredOrganization()
    {
        {
            AppModel first;
            QVERIFY(signIn(first, QStringLiteral("alice@example.com")));
            first.switchOrganization(kBeta);
            QTRY_COMPARE(first.orgId(), kBeta);
            QTRY_VERIFY(!first.busy());
        }
        // A new launch: the session comes from the store, the organization from the settings.
        const QByteArray stored = m_secrets->value(SupabaseClient::kMasterKey);
        SupabaseClient::shared().signOut();
        m_secrets->set(SupabaseClient::kMasterKey, stored);
        QSettings().setValue(SettingsKeys::kPreferredOrgId, kBeta);

        AppModel model;
        model.restoreSession();
        QTRY_COMPARE(model.phase(), AppModel::SignedIn);
        QCOMPARE(model.userId(), kAlice);
        QCOMPARE(model.orgId(), kBeta);
        QCOMPARE(model.permissionList(), QStringList{QStringLiteral("harvests.read")});
        QTRY_COMPARE(model.farms().size(), 1);
        QCOMPARE(model.farms().first().id, kBetaOne);
    }

    void switchingOrganizationReplacesFarmsAndSelection()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("alice@example.com")));
        model.setSelectedFarmId(kNorthField);
        QCOMPARE(model.selectedFarm()->name, QStringLiteral("North Field"));

        QSignalSpy farms(&model, &AppModel::farmsChanged);
        model.switchOrganization(kBeta);
        // The selection goes at once; Alpha's farms never show under Beta.
        QCOMPARE(model.selectedFarmId(), QString());
        QVERIFY(!QSettings().contains(SettingsKeys::kSelectedFarmId));
        QTRY_COMPARE(model.orgId(), kBeta);
        for (const auto &farm : model.farms())
            QVERIFY(farm.id != kNorthField);
        QTRY_COMPARE(model.farms().size(), 1);
        QCOMPARE(model.farms().first().id, kBetaOne);

        // Switching to the active organization changes nothing.
        QSignalSpy busy(&model, &AppModel::busyChanged);
        model.switchOrganization(kBeta);
        QTest::qWait(50);
        QCOMPARE(busy.count(), 0);
    }

    void userWithoutOrganizationIsSignedInWithEmptyOrganization()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("carol@example.com")));
        QCOMPARE(model.phase(), AppModel::SignedIn);
        QCOMPARE(model.orgId(), QString());
        QCOMPARE(model.orgName(), QString());
        // No display name in the profile: the e-mail stands in.
        QCOMPARE(model.displayName(), QStringLiteral("carol@example.com"));
        QVERIFY(model.permissions().isEmpty());
        QVERIFY(model.organizations().isEmpty());
        QVERIFY(!QSettings().contains(SettingsKeys::kPreferredOrgId));
        QVERIFY(model.farms().isEmpty());
    }

    void resolvesMemberNamesAndRemembersMisses()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("alice@example.com")));
        const QString unknown = QStringLiteral("d0000000-0000-4000-8000-000000000004");
        QSignalSpy names(&model, &AppModel::memberNamesChanged);
        model.resolveNames({kBob, unknown, QString(), QStringLiteral("bad,id)")});
        QVERIFY(names.wait(10000));
        QCOMPARE(model.memberName(kBob), QStringLiteral("Bob Grower"));
        QCOMPARE(model.memberName(unknown), QString());
        QVERIFY(model.memberNames().contains(unknown));
        QVERIFY(!model.memberNames().contains(QStringLiteral("bad,id)")));
    }

    // The backend answers for another organization than the active one (the
    // user left it): its permissions must not be applied to this one.
    void permissionRefreshForAnotherOrganizationIsNotApplied()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("alice@example.com")));
        QCOMPARE(model.orgId(), kAlpha);
        {
            Database db(m_backend->databaseUrl());
            db.exec(QStringLiteral("UPDATE organization_memberships SET status = 'removed' "
                                   "WHERE organization_id = $1 AND user_id = $2"),
                    {kAlpha, kAlice});
        }
        QSignalSpy org(&model, &AppModel::orgIdChanged);
        model.refreshPermissions();
        QTRY_VERIFY(!model.busy() && org.count() > 0);
        QTRY_VERIFY(!model.busy());
        // Never Alpha with Beta's permissions: the whole context moved to Beta.
        QCOMPARE(model.orgId(), kBeta);
        QCOMPARE(model.orgName(), QStringLiteral("Beta Growers"));
        QCOMPARE(model.permissionList(), QStringList{QStringLiteral("harvests.read")});
        {
            Database db(m_backend->databaseUrl());
            db.exec(QStringLiteral("UPDATE organization_memberships SET status = 'active' "
                                   "WHERE organization_id = $1 AND user_id = $2"),
                    {kAlpha, kAlice});
        }
    }

    void permissionRefreshAppliesNewKeys()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("bob@example.com")));
        QVERIFY(!model.can(QStringLiteral("audit.read")));
        {
            Database db(m_backend->databaseUrl());
            db.exec(QStringLiteral("INSERT INTO membership_roles (id, membership_id, role_id) "
                                   "SELECT $1, m.id, r.id FROM organization_memberships m, roles r "
                                   "WHERE m.user_id = $2 AND m.organization_id = $3 AND r.name = 'Auditor'"),
                    {Database::newId(), kBob, kAlpha});
        }
        QSignalSpy permissions(&model, &AppModel::permissionsChanged);
        model.refreshPermissions();
        QVERIFY(permissions.wait(10000));
        QVERIFY(model.can(QStringLiteral("audit.read")));
        QCOMPARE(model.orgId(), kAlpha);
    }

    void signOutClearsEverything()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("alice@example.com")));
        model.setSelectedFarmId(kNorthField);
        model.resolveNames({kBob});
        QTRY_VERIFY(!model.memberName(kBob).isEmpty());
        ScreenCache::save(QList<Premises>(), QStringLiteral("some-screen"), model.cacheScope());

        model.signOut();
        QCOMPARE(model.phase(), AppModel::SignedOut);
        QCOMPARE(model.signedOutReason(), QString());
        QCOMPARE(model.orgId(), QString());
        QCOMPARE(model.orgName(), QString());
        QCOMPARE(model.displayName(), QString());
        QVERIFY(model.permissions().isEmpty());
        QVERIFY(model.organizations().isEmpty());
        QVERIFY(model.farms().isEmpty());
        QVERIFY(model.memberNames().isEmpty());
        QCOMPARE(model.selectedFarmId(), QString());
        QCOMPARE(model.userId(), QString());
        QCOMPARE(model.cacheScope(), QStringLiteral("||all"));
        QVERIFY(!QSettings().contains(SettingsKeys::kPreferredOrgId));
        QVERIFY(!QSettings().contains(SettingsKeys::kSelectedFarmId));
        QVERIFY(!ScreenCache::loadJson(QStringLiteral("some-screen"), kAlice + u'|' + kAlpha + u'|' + kNorthField));
        QVERIFY(!ScreenCache::loadJson(QStringLiteral("farms"), kAlice + u'|' + kAlpha));
        QTRY_VERIFY(!m_secrets->contains(SupabaseClient::kMasterKey));
        QVERIFY(!SupabaseClient::shared().masterSession());

        // The next user, without any organization, starts from nothing of Alice's.
        QVERIFY(signIn(model, QStringLiteral("carol@example.com")));
        QCOMPARE(model.userId(), kCarol);
        QCOMPARE(model.orgId(), QString());
        QVERIFY(model.permissions().isEmpty());
        QVERIFY(model.farms().isEmpty());
        QVERIFY(model.memberNames().isEmpty());
        QCOMPARE(model.selectedFarmId(), QString());
    }

    // An administrator without a device PIN is asked for one; a PIN that cannot
    // be set keeps the prompt but signing out always ends it. Demo launches
    // never ask.
    void ownPinPromptLeavesAWayOut()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("bob@example.com")));
        QTRY_VERIFY(model.needsOwnPin());

        QSignalSpy done(&model, &AppModel::ownPinFinished);
        model.setOwnPin(QStringLiteral("12"));
        QVERIFY(done.wait(20000));
        QVERIFY(!done.takeFirst().first().toString().isEmpty());
        QVERIFY(model.needsOwnPin());

        model.signOut();
        QVERIFY(!model.needsOwnPin());
        QCOMPARE(model.phase(), AppModel::SignedOut);

        qputenv(LaunchEnvironment::kDemoEmail, "bob@example.com");
        QVERIFY(signIn(model, QStringLiteral("bob@example.com")));
        QTest::qWait(100);
        QVERIFY(!model.needsOwnPin());
        qunsetenv(LaunchEnvironment::kDemoEmail);

        model.signOut();
        QVERIFY(signIn(model, QStringLiteral("bob@example.com")));
        QTRY_VERIFY(model.needsOwnPin());
        model.setOwnPin(QStringLiteral("4821"));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.takeFirst().first().toString(), QString());
        QVERIFY(!model.needsOwnPin());
    }

    // The update check's lookup needs no sign-in and names the running version
    // with an https store page.
    void updateLookupAnswersWithTheRunningVersion()
    {
        QNetworkAccessManager network;
        QNetworkRequest request(UpdateCheck::lookupUrl(m_backend->url(), QStringLiteral("tilmora")));
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const QJsonArray results = answer.value(QStringLiteral("results")).toArray();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().toObject().value(QStringLiteral("version")).toString(),
                 QStringLiteral(TL_APP_VERSION));
        QCOMPARE(QUrl(results.first().toObject().value(QStringLiteral("trackViewUrl")).toString()).scheme(),
                 QStringLiteral("https"));
    }

    // A session the backend no longer accepts (its refresh token was revoked
    // and the access token ran out), found mid-use or at launch: the model is
    // emptied, the stored session dropped and the sign-in screen says why.
    void refusedSessionSignsOutWithReason_data()
    {
        QTest::addColumn<bool>("atLaunch");
        QTest::newRow("mid-use") << false;
        QTest::newRow("at launch") << true;
    }

    void refusedSessionSignsOutWithReason()
    {
        QFETCH(bool, atLaunch);
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("alice@example.com")));
        Session session = *SupabaseClient::shared().masterSession();
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        session.refreshToken = QStringLiteral("revoked");
        m_secrets->set(SupabaseClient::kMasterKey, session.toStoredJson());

        if (atLaunch) {
            AppModel relaunched;
            relaunched.restoreSession();
            QTRY_COMPARE(relaunched.phase(), AppModel::SignedOut);
            QCOMPARE(relaunched.signedOutReason(), AppModel::kSessionExpiredReason);
            QVERIFY(relaunched.orgId().isEmpty());
        } else {
            QVERIFY(QCoro::waitFor(SupabaseClient::shared().restore()));
            model.refreshFarms();
            QTRY_COMPARE(model.phase(), AppModel::SignedOut);
            QCOMPARE(model.signedOutReason(), AppModel::kSessionExpiredReason);
            QVERIFY(model.orgId().isEmpty());
            QVERIFY(model.farms().isEmpty());
            QVERIFY(model.permissions().isEmpty());
            // Expiry keeps the preferred organization for the next sign-in.
            QCOMPARE(QSettings().value(SettingsKeys::kPreferredOrgId).toString(), kAlpha);
        }
        QVERIFY(!SupabaseClient::shared().masterSession());
        QTRY_VERIFY(!m_secrets->contains(SupabaseClient::kMasterKey));
    }

    // A role given for one farm counts on that farm only, as the server decides:
    // not on the organization's other farm and not for the organization as a
    // whole; a role given for every farm counts on each. A write that changes
    // grants anywhere reads the person's keys again.
    void farmGrantCountsOnThatFarmOnly()
    {
        AppModel model;
        QVERIFY(signIn(model, QStringLiteral("bob@example.com")));
        const QString key = QStringLiteral("plants.update");
        QVERIFY(!model.canOnAnyFarm(key));
        QVERIFY(model.can(QStringLiteral("plants.read"), kNorthField));
        QVERIFY(model.can(QStringLiteral("plants.read"), kOldBarn));
        QVERIFY(model.can(QStringLiteral("plants.read")));
        const QString grant = Database::newId();
        {
            Database db(m_backend->databaseUrl());
            const QString role = Database::newId();
            db.exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES ($1, $2, 'Farm hand')"),
                    {role, kAlpha});
            db.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) "
                                   "SELECT $1, id FROM permissions WHERE key = $2"),
                    {role, key});
            db.exec(QStringLiteral("INSERT INTO membership_roles (id, membership_id, role_id, resource_scope_id) "
                                   "SELECT $1, m.id, $4, $5 FROM organization_memberships m "
                                   "WHERE m.user_id = $2 AND m.organization_id = $3"),
                    {grant, kBob, kAlpha, role, kOldBarn});
        }
        QSignalSpy permissions(&model, &AppModel::permissionsChanged);
        ChangeNotice::shared().report(ChangeNotice::Grants);
        QVERIFY(permissions.wait(10000));
        QVERIFY(model.can(key, kOldBarn));
        QVERIFY(!model.can(key, kNorthField));
        QVERIFY(!model.can(key));
        QVERIFY(model.canOnAnyFarm(key));
        QVERIFY(model.permissionsOn(kOldBarn).contains(QStringLiteral("plants.read")));
        QVERIFY(!model.permissionsOn(kNorthField).contains(key));
        {
            Database db(m_backend->databaseUrl());
            db.exec(QStringLiteral("DELETE FROM membership_roles WHERE id = $1"), {grant});
        }
        permissions.clear();
        ChangeNotice::shared().report(ChangeNotice::Grants);
        QVERIFY(permissions.wait(10000));
        QVERIFY(!model.can(key, kOldBarn));
        QVERIFY(!model.canOnAnyFarm(key));
    }
};

TL_TEST_GUILESS_MAIN(TestAppModelSession)
#include "tst_appmodelsession.moc"
