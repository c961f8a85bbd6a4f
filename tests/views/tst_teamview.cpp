#include "AwaitTask.h"
#include "Database.h"
#include "EmailTemplates/EmailTemplatesViewModel.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "SignedInApp.h"
#include "Team/RolePermissionsViewModel.h"
#include "Team/TeamSheetModels.h"
#include "Team/TeamViewModel.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/ClientError.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The team, role and template screens against the local backend with its demo
// data: what each person is shown and allowed, and the faults they must not
// have (a write the rules stopped reported as done, double sends, half-saved
// role edits).
class TestTeamView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<Database> m_db;

    LocalBackend::Credential teamPerson(const QString &role) const
    {
        for (const auto &c : m_backend.credentials())
            if (c.role == role)
                return c;
        return {};
    }

    void signInAs(const QString &email, const QString &password)
    {
        m_app->signOut();
        awaitTask(m_app->signInAsync(email, password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void loaded(TeamViewModel &vm)
    {
        vm.load();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.loading() && !vm.busy(), 20000);
    }

    static QVariantMap teamRow(const QVariantList &rows, const char *key, const QString &value)
    {
        for (const QVariant &r : rows)
            if (r.toMap().value(QLatin1String(key)).toString() == value)
                return r.toMap();
        return {};
    }

    qint64 count(const QString &sql, const QVariantList &params = {})
    {
        return m_db->scalar(sql, params).toVariant().toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_app.reset();
        m_backend.stop();
    }

    void init()
    {
        const auto owner = teamPerson(QStringLiteral("Owner"));
        signInAs(owner.email, owner.password);
    }

    void rosterAsTheOwner()
    {
        TeamViewModel vm;
        loaded(vm);
        QCOMPARE(vm.errorText(), QString());
        const QVariantMap self = teamRow(vm.members(), "userId", m_app->userId());
        QVERIFY(self.value(QStringLiteral("isSelf")).toBool());
        QVERIFY(self.value(QStringLiteral("rolesLine")).toString().contains(QStringLiteral("Owner")));
        QVERIFY(!teamRow(vm.roles(), "name", QStringLiteral("Employee")).isEmpty());
        const QVariantMap invite = teamRow(vm.invites(), "email", QStringLiteral("newhire@greenvalley.example"));
        QVERIFY(!invite.isEmpty());
        QVERIFY(invite.value(QStringLiteral("hasLink")).toBool());
    }

    // The server decides, whatever the client sends: (who, action, the line shown).
    void serverChecks_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error");
        QTest::newRow("owner removes themself") << "Owner"
                                                << "removeSelf"
                                                << "You can't remove yourself from the organization.";
        QTest::newRow("manager without team.update removes someone")
            << "Manager"
            << "removeViewer"
            << "You don't have permission to do that. Ask an admin if you need access.";
        QTest::newRow("viewer revokes an invitation") << "Viewer"
                                                      << "revoke"
                                                      << "";
    }
    void serverChecks()
    {
        QFETCH(QString, who);
        QFETCH(QString, action);
        QFETCH(QString, error);
        const auto person = teamPerson(who);
        signInAs(person.email, person.password);
        TeamViewModel vm;
        loaded(vm);
        const qint64 activeBefore =
            count(QStringLiteral("SELECT count(*) FROM organization_memberships WHERE status = 'active'"));
        if (action == QLatin1String("removeSelf")) {
            vm.remove(teamRow(vm.members(), "userId", m_app->userId()).value(QStringLiteral("id")).toString());
        } else if (action == QLatin1String("removeViewer")) {
            const QString viewer =
                m_db->scalar(QStringLiteral("SELECT m.id::text FROM organization_memberships m JOIN auth.users u "
                                            "ON u.id = m.user_id WHERE u.email = $1"),
                             {teamPerson(QStringLiteral("Viewer")).email})
                    .toString();
            vm.remove(viewer);
        } else {
            // The viewer holds no team.read: no invitation is listed, so none can be revoked.
            QCOMPARE(vm.invites().size(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busy(), 20000);
        QCOMPARE(vm.errorText(), error);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM organization_memberships WHERE status = 'active'")),
                 activeBefore);
    }

    // Revoking an invitation works for the owner: the write hands back only the
    // columns asked for, never the token the caller may not read.
    void revokeAnInvitation()
    {
        TeamViewModel vm;
        loaded(vm);
        const QString email = QStringLiteral("revoke.me@greenvalley.example");
        const QString id =
            m_db->scalar(QStringLiteral("INSERT INTO organization_invites (organization_id, email, invited_by, status, "
                                        "expires_at, token) VALUES ($1, $2, $3, 'pending', now() + interval '7 days', "
                                        "md5(random()::text)) RETURNING id::text"),
                         {m_app->orgId(), email, m_app->userId()})
                .toString();
        QVERIFY(!id.isEmpty());
        loaded(vm);
        QVERIFY(!teamRow(vm.invites(), "email", email).isEmpty());
        vm.revoke(id);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busy() && teamRow(vm.invites(), "email", email).isEmpty(), 20000);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT status FROM organization_invites WHERE id = $1"), {id}).toString(),
                 QStringLiteral("revoked"));
    }

    // A role granted on one farm stands apart from the organization's roles and names
    // its farm; a member with no organization-wide role reads "No roles" there.
    void farmRolesNameTheFarm()
    {
        TeamViewModel vm;
        loaded(vm);
        const auto grower = teamPerson(QStringLiteral("Cultivator"));
        QVERIFY(!grower.email.isEmpty());
        const QString userId =
            m_db->scalar(QStringLiteral("SELECT id::text FROM auth.users WHERE email = $1"), {grower.email}).toString();
        const QVariantMap row = teamRow(vm.members(), "userId", userId);
        QCOMPARE(row.value(QStringLiteral("rolesLine")).toString(), QStringLiteral("No roles"));
        QCOMPARE(row.value(QStringLiteral("farmRolesLine")).toString(),
                 QStringLiteral("Cultivator on North Field Farm"));
    }

    void tokenOnlyForThoseWhoInvite()
    {
        const auto reader = OrgFixture::addMember(*m_db, m_app->orgId(), QStringLiteral("Reader"),
                                                  {QStringLiteral("team.read")}, QStringLiteral("Team reader"));
        signInAs(reader.email, reader.password);
        TeamViewModel vm;
        loaded(vm);
        const QVariantMap invite = teamRow(vm.invites(), "email", QStringLiteral("newhire@greenvalley.example"));
        QVERIFY(!invite.isEmpty());
        QVERIFY(!invite.value(QStringLiteral("hasLink")).toBool());
        QVERIFY_THROWS_EXCEPTION(ClientError, awaitTask(SupabaseClient::shared().selectJson(
                                                  QStringLiteral("organization_invites"),
                                                  {{QStringLiteral("select"), QStringLiteral("token")}})));
    }

    // A double click sends one invitation; the flash names it, and the
    // invitation is replaced by the new one.
    void resendOnceAndFlash()
    {
        TeamViewModel vm;
        loaded(vm);
        const QString email = QStringLiteral("newhire@greenvalley.example");
        const QString id = teamRow(vm.invites(), "email", email).value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty());
        const qint64 mailsBefore =
            count(QStringLiteral("SELECT count(*) FROM email_outbox WHERE to_email = $1"), {email});
        vm.resend(id);
        vm.resend(id);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busy(), 20000);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.flash(), QStringLiteral("New invitation sent to ") + email + QLatin1Char('.'));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM email_outbox WHERE to_email = $1"), {email}),
                 mailsBefore + 1);
        QCOMPARE(
            count(QStringLiteral("SELECT count(*) FROM organization_invites WHERE email = $1 AND status = 'pending'"),
                  {email}),
            1);
        QTRY_COMPARE_WITH_TIMEOUT(vm.flash(), QString(), 8000);
    }

    // Removing their own Owner role would leave the organization without
    // anyone who manages the team: the server refuses the removal, and the
    // role added in the same save is taken back.
    void roleEditIsWholeOrNothing()
    {
        TeamViewModel vm;
        loaded(vm);
        const QVariantMap self = teamRow(vm.members(), "userId", m_app->userId());
        const QString membership = self.value(QStringLiteral("id")).toString();
        const QString viewerRole =
            teamRow(vm.roles(), "name", QStringLiteral("Viewer")).value(QStringLiteral("id")).toString();
        const QString ownerRole =
            teamRow(vm.roles(), "name", QStringLiteral("Owner")).value(QStringLiteral("id")).toString();
        EditRolesSheetModel form;
        form.setProperty("membershipId", membership);
        form.setRoles(vm.roles());
        form.setAssigned(vm.assignedRoles(membership));
        form.toggle(ownerRole);
        form.toggle(viewerRole);
        QSignalSpy saved(&form, &EditRolesSheetModel::saved);
        form.save();
        QTRY_VERIFY_WITH_TIMEOUT(!form.busy(), 20000);
        QCOMPARE(saved.count(), 0);
        QVERIFY2(form.errorText().contains(QStringLiteral("last owner")), qPrintable(form.errorText()));
        QVERIFY(form.errorText().endsWith(QStringLiteral("Nothing was saved.")));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT string_agg(r.name, ',') FROM membership_roles mr JOIN roles r ON "
                                             "r.id = mr.role_id WHERE mr.membership_id = $1"),
                              {membership})
                     .toString(),
                 QStringLiteral("Owner"));
    }

    // The invite sheet may open before the team's roles land: the default role
    // comes with them, and a role chosen meanwhile stays when they are read again.
    void inviteSheetFollowsRolesThatLandLate()
    {
        TeamViewModel vm;
        loaded(vm);
        const auto roleId = [&](const char *name) {
            return teamRow(vm.roles(), "name", QString::fromUtf8(name)).value(QStringLiteral("id")).toString();
        };
        InviteMemberSheetModel form;
        QCOMPARE(form.roleId(), QString());
        form.setRoles(vm.roles());
        QCOMPARE(form.roleId(), roleId("Employee"));
        form.setRoleId(roleId("Viewer"));
        form.setRoles(vm.roles());
        QCOMPARE(form.roleId(), roleId("Viewer"));
        // A chosen role the new list lacks gives way to the default.
        QVariantList withoutViewer;
        for (const QVariant &r : vm.roles())
            if (r.toMap().value(QStringLiteral("name")).toString() != QLatin1String("Viewer"))
                withoutViewer.append(r);
        form.setRoles(withoutViewer);
        QCOMPARE(form.roleId(), roleId("Employee"));
    }

    void inviteSheetSendsAndQueuesTheMail()
    {
        TeamViewModel vm;
        loaded(vm);
        InviteMemberSheetModel form;
        form.setRoles(vm.roles());
        QCOMPARE(form.roleId(),
                 teamRow(vm.roles(), "name", QStringLiteral("Employee")).value(QStringLiteral("id")).toString());
        form.setEmail(QStringLiteral(" \tAna.Lopez@Example.test "));
        QVERIFY(form.emailValid());
        QSignalSpy invited(&form, &InviteMemberSheetModel::invited);
        form.send();
        QTRY_COMPARE_WITH_TIMEOUT(invited.count(), 1, 20000);
        QCOMPARE(form.sentTo(), QStringLiteral("Ana.Lopez@Example.test"));
        QVERIFY(form.hasLink());
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM email_outbox WHERE to_email = 'Ana.Lopez@Example.test' "
                                      "AND template_key = 'invite'")),
                 1);
        // The gateway delivers it into its data folder.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(m_backend.dataDir() + QStringLiteral("/mail")).entryList({QStringLiteral("*.eml")}).isEmpty(), 20000);
    }

    void noticeReportsTheCount()
    {
        SendNoticeSheetModel form;
        form.setTitle(QStringLiteral("  Inspection "));
        form.setMessage(QStringLiteral("\n\n"));
        QVERIFY(!form.canSend());
        form.setMessage(QStringLiteral("Friday <9am> & bring PPE"));
        QVERIFY(form.canSend());
        form.send();
        QTRY_VERIFY_WITH_TIMEOUT(form.sent(), 20000);
        const qint64 active =
            count(QStringLiteral("SELECT count(*) FROM organization_memberships WHERE organization_id = $1 "
                                 "AND status = 'active'"),
                  {m_app->orgId()});
        QCOMPARE(form.sentText(),
                 QStringLiteral("Sent to %1 members as an in-app notification and email.").arg(active));
    }

    void rolePermissionsOfTheEmployee()
    {
        TeamViewModel team;
        loaded(team);
        RolePermissionsViewModel vm;
        vm.setProperty("roleId", teamRow(team.roles(), "name", QStringLiteral("Employee")).value(QStringLiteral("id")));
        vm.load();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.loading(), 20000);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.grantedCount(), 14);
        QCOMPARE(vm.catalogCount(), int(count(QStringLiteral("SELECT count(*) FROM permissions"))));
        const QVariantList sections = vm.sections();
        QCOMPARE(sections.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Audit"));
    }

    void templatesSaveTrimmedAndRefuseWithoutTheRight()
    {
        EmailTemplatesViewModel list;
        list.load();
        QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), 20000);
        QCOMPARE(list.templates().size(), 7);
        QVariantMap notice = teamRow(list.templates(), "key", QStringLiteral("notice"));
        QCOMPARE(notice.value(QStringLiteral("title")).toString(), QStringLiteral("Organization notice"));
        EmailTemplateEditorModel editor;
        editor.setTemplateRow(notice);
        QVERIFY(!editor.canSave());
        editor.setSubject(notice.value(QStringLiteral("subject")).toString() + QStringLiteral("  "));
        QVERIFY(editor.dirty());
        editor.appendPlaceholder(QStringLiteral("org_name"));
        QVERIFY(editor.body().endsWith(QStringLiteral("{{org_name}}")));
        QSignalSpy saved(&editor, &EmailTemplateEditorModel::saved);
        editor.save();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 20000);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT subject FROM email_templates WHERE id = $1"),
                              {notice.value(QStringLiteral("id"))})
                     .toString(),
                 notice.value(QStringLiteral("subject")).toString());

        // The manager reads templates but may not change them: no save is offered.
        const auto manager = teamPerson(QStringLiteral("Manager"));
        signInAs(manager.email, manager.password);
        EmailTemplateEditorModel readOnly;
        readOnly.setTemplateRow(notice);
        readOnly.setBody(QStringLiteral("Changed"));
        QVERIFY(readOnly.dirty());
        QVERIFY(!readOnly.canSave());
    }

    // The roster drawn from the demo; TL_TEAM_GRAB=file.png keeps a picture.
    void screenLoadsWithoutWarnings()
    {
        WarningLog warnings;
        QQmlEngine engine;
        QQuickWindow window;
        window.resize(900, 1200);
        window.show();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tilmora/TeamView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        auto *vm = object->findChild<TeamViewModel *>();
        QVERIFY(vm);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->loading() && !vm->busy(), 20000);
        QVERIFY(!vm->members().isEmpty());
        if (const QString grab = qEnvironmentVariable("TL_TEAM_GRAB"); !grab.isEmpty()) {
            QTest::qWait(300);
            window.grabWindow().save(grab);
        }
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(u'\n')));
    }
};

TL_TEST_MAIN(TestTeamView)
#include "tst_teamview.moc"
