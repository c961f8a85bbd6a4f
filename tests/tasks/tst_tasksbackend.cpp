// The task list, its sheets and the Metrc prep checklist against the local
// backend: what the screens show is what the tables hold, the writes land as
// the caller, taken tags and forged identities are refused, and only the
// newest started load of the checklist applies.

#include "AwaitTask.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Tasks/AssignTagTaskSheetModel.h"
#include "Tasks/ComplianceChecklistViewModel.h"
#include "Tasks/NewTaskSheetModel.h"
#include "Tasks/TasksViewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class TestTasksBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    OrgFixture::Member m_me;
    OrgFixture::Member m_other;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    QString m_north, m_south, m_room, m_otherFarm;

    Database &db() const { return m_backend.database(); }
    QJsonValue scalar(const QString &sql, const QVariantList &params = {}) const
    {
        return m_backend.database().scalar(sql, params);
    }
    QString addTask(const QString &farm, const QString &title, const QString &type = QStringLiteral("general"),
                    const QVariant &assignee = {}, const QString &status = QStringLiteral("open"),
                    const QVariant &details = {})
    {
        const QString id = Database::newId();
        db().exec(QStringLiteral("INSERT INTO tasks (id, organization_id, premises_id, task_type, title, status, "
                                 "assigned_to, created_by, details) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"),
                  {id, m_me.orgId, farm, type, title, status, assignee, m_me.userId, details});
        return id;
    }
    static QStringList titlesOf(const TaskListModel *rows)
    {
        QStringList titles;
        for (const AppTask &t : rows->rows())
            titles.append(t.title);
        return titles;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        {
            Database &d = db();
            m_me = OrgFixture::addOrganization(d, QStringLiteral("Crew lead"),
                                               {"tasks.read", "tasks.create", "tasks.update", "tags.read",
                                                "tags.create", "plants.read", "plants.update", "locations.read",
                                                "compliance.read", "compliance.update", "harvests.read"});
            m_north = OrgFixture::addFarm(d, m_me.orgId, QStringLiteral("North"));
            m_south = OrgFixture::addFarm(d, m_me.orgId, QStringLiteral("South"));
            m_room = Database::newId();
            d.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type) "
                                  "VALUES ($1, $2, $3, 'Room 1', 'greenhouse')"),
                   {m_room, m_me.orgId, m_north});
            m_other = OrgFixture::addOrganization(d, QStringLiteral("Elsewhere"), {"tasks.read"});
            m_otherFarm = OrgFixture::addFarm(d, m_other.orgId, QStringLiteral("East"));
            d.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status) "
                                  "SELECT $1, $2, 'TT' || lpad(n::text, 4, '0'), 'plant', 'available' "
                                  "FROM generate_series(1, 5) n"),
                   {m_me.orgId, m_north});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_me.email, m_me.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    void init() { m_app->setSelectedFarmId(QString()); }

    void listShowsOpenTasksByScopeAndFarm()
    {
        addTask(m_north, QStringLiteral("Mine on North"), QStringLiteral("general"), m_me.userId);
        addTask(m_south, QStringLiteral("Anyone's on South"));
        addTask(m_north, QStringLiteral("Done already"), QStringLiteral("general"), m_me.userId,
                QStringLiteral("completed"));
        TasksViewModel list;
        QSignalSpy loaded(&list, &TasksViewModel::loadFinished);
        list.load();
        QVERIFY(loaded.wait(20000));
        QVERIFY(!list.loading());
        QCOMPARE(list.errorText(), QString());
        QVERIFY(titlesOf(list.rows()).contains(QStringLiteral("Mine on North")));
        QVERIFY(!titlesOf(list.rows()).contains(QStringLiteral("Anyone's on South")));
        list.setScope(QStringLiteral("all"));
        QVERIFY(titlesOf(list.rows()).contains(QStringLiteral("Anyone's on South")));
        QVERIFY(!titlesOf(list.rows()).contains(QStringLiteral("Done already")));

        // Another farm in scope: the list reloads with that farm's tasks only.
        m_app->setSelectedFarmId(m_south);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(titlesOf(list.rows()), QStringList{QStringLiteral("Anyone's on South")});
    }

    void statusChangesLandAsTheCaller()
    {
        const QString start = addTask(m_north, QStringLiteral("Start me"), QStringLiteral("general"), m_me.userId);
        const QString done = addTask(m_north, QStringLiteral("Finish me"), QStringLiteral("general"), m_me.userId);
        TasksViewModel list;
        QSignalSpy loaded(&list, &TasksViewModel::loadFinished);
        QSignalSpy changed(&list, &TasksViewModel::statusChangeFinished);
        list.setScope(QStringLiteral("all"));
        list.load();
        QVERIFY(loaded.wait(20000));

        list.setStatus(start, QStringLiteral("in_progress"));
        QVERIFY(changed.wait(20000));
        QCOMPARE(list.errorText(), QString());
        const int row = list.rows()->indexOf(start);
        QVERIFY(row >= 0);
        QCOMPARE(list.rows()->data(list.rows()->index(row), TaskListModel::ChipToneRole).toString(),
                 QStringLiteral("amber"));

        list.setStatus(done, QStringLiteral("completed"));
        QVERIFY(changed.wait(20000));
        QCOMPARE(list.rows()->indexOf(done), -1);
        QCOMPARE(scalar(QStringLiteral("SELECT completed_by::text FROM tasks WHERE id = $1"), {done}).toString(),
                 m_me.userId);

        // A task of another organization changes nothing and says so.
        const QString foreign = Database::newId();
        db().exec(QStringLiteral("INSERT INTO tasks (id, organization_id, premises_id, task_type, title) "
                                 "VALUES ($1, $2, $3, 'general', 'Theirs')"),
                  {foreign, m_other.orgId, m_otherFarm});
        list.setStatus(foreign, QStringLiteral("completed"));
        QVERIFY(changed.wait(20000));
        QVERIFY(!list.errorText().isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM tasks WHERE id = $1"), {foreign}).toString(),
                 QStringLiteral("open"));
    }

    void forgedIdentitiesAreRefused()
    {
        QJsonObject row{{"organization_id", m_me.orgId},
                        {"premises_id", m_north},
                        {"task_type", "general"},
                        {"title", "Forged"},
                        {"created_by", m_other.userId}};
        bool refused = false;
        try {
            awaitTask(SupabaseClient::shared().insert(QStringLiteral("tasks"), QJsonArray{row}, false));
        } catch (...) {
            refused = true;
        }
        QVERIFY(refused);
        row.insert(QStringLiteral("created_by"), m_me.userId);
        row.insert(QStringLiteral("premises_id"), m_otherFarm);
        refused = false;
        try {
            awaitTask(SupabaseClient::shared().insert(QStringLiteral("tasks"), QJsonArray{row}, false));
        } catch (...) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM tasks WHERE title = 'Forged'")).toInt(), 0);
    }

    void newTaskIsWrittenForTheChosenFarmAndSpace()
    {
        m_app->setSelectedFarmId(m_north);
        NewTaskSheetModel form;
        QSignalSpy spaces(&form, &NewTaskSheetModel::locationsChanged);
        form.begin();
        QCOMPARE(form.premisesId(), m_north);
        QTRY_COMPARE_WITH_TIMEOUT(form.farmLocations().size(), 1, 20000);
        form.setLocationId(m_room);
        form.setPremisesId(m_south);
        QCOMPARE(form.locationId(), QString());
        form.setPremisesId(m_north);
        form.setLocationId(m_room);
        form.setTitle(QStringLiteral("  Scout for mites  "));
        form.setAssignToMe(true);
        form.setHasDue(true);
        form.setDueDate(2026, 12, 24);
        QSignalSpy saved(&form, &NewTaskSheetModel::saved);
        form.save();
        QVERIFY(saved.wait(20000));
        const QString check =
            scalar(
                QStringLiteral("SELECT concat_ws('|', title, location_id, assigned_to, created_by, due_date, status) "
                               "FROM tasks WHERE title = 'Scout for mites'"))
                .toString();
        QCOMPARE(check, QStringLiteral("Scout for mites|%1|%2|%2|2026-12-24|open").arg(m_room, m_me.userId));
    }

    void tagTasksAreFulfilled()
    {
        const QString request = addTask(m_north, QStringLiteral("Request 2 plant tags"), QStringLiteral("tag_request"),
                                        {}, QStringLiteral("open"), QStringLiteral(R"({"expected_tags": 2})"));
        AssignTagTaskSheetModel sheet;
        sheet.setTaskId(request);
        sheet.setTaskType(QStringLiteral("tag_request"));
        QVERIFY(!sheet.assignment());
        sheet.setTag(QStringLiteral("  tt0004 "));
        QSignalSpy completed(&sheet, &AssignTagTaskSheetModel::completed);
        QSignalSpy submitting(&sheet, &AssignTagTaskSheetModel::submittingChanged);
        sheet.submit();
        // TT0004 and TT0005 are in stock already: the whole call is refused, in plain words.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.submitting(), 20000);
        QCOMPARE(completed.size(), 0);
        QCOMPARE(sheet.errorText(), QStringLiteral("That tag is already in use. Check the number and try again."));

        sheet.setTag(QStringLiteral("tt0100"));
        sheet.submit();
        QVERIFY(completed.wait(20000));
        QCOMPARE(completed.first().first().toString(), QStringLiteral("Issued 2 tags."));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM tasks WHERE id = $1"), {request}).toString(),
                 QStringLiteral("completed"));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM tag_inventory WHERE uid IN ('TT0100', 'TT0101')")).toInt(),
                 2);
    }

    void notificationTaskIsBroughtIntoView()
    {
        const QString closed = addTask(m_south, QStringLiteral("Closed but named"), QStringLiteral("general"), {},
                                       QStringLiteral("cancelled"));
        TasksViewModel list;
        list.setFocusTaskId(closed);
        QSignalSpy highlighted(&list, &TasksViewModel::highlightedTaskIdChanged);
        list.appear();
        QVERIFY(highlighted.wait(20000));
        QCOMPARE(list.scope(), QStringLiteral("all"));
        QCOMPARE(list.highlightedTaskId(), closed);
        QCOMPARE(list.rows()->rows().first().id, closed);

        TasksViewModel missing;
        missing.setFocusTaskId(Database::newId());
        QSignalSpy gone(&missing, &TasksViewModel::missingFocusTaskChanged);
        missing.appear();
        QVERIFY(gone.wait(20000));
        QVERIFY(missing.missingFocusTask());
        QCOMPARE(missing.errorText(), QString());
    }

    void checklistCountsTheQueueAndTicks()
    {
        db().exec(
            QStringLiteral(
                "INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, metrc_due_at) "
                "VALUES ($1, $2, 'plant_moved', 'ready_for_entry', now() - interval '1 hour'), "
                "($1, $2, 'plant_moved', 'assigned', now() + interval '20 hours'), "
                "($1, $2, 'plant_moved', 'verified', now() - interval '2 days')"),
            {m_me.orgId, m_north});
        ComplianceChecklistViewModel checklist;
        checklist.setPremisesId(m_north);
        QSignalSpy loaded(&checklist, &ComplianceChecklistViewModel::loadFinished);
        checklist.load();
        QVERIFY(loaded.wait(20000));
        QCOMPARE(checklist.errorText(), QString());
        QCOMPARE(checklist.overdueCount(), 1);
        QCOMPARE(checklist.dueSoonCount(), 1);
        QCOMPARE(checklist.openCount(), 2);
        QVERIFY(!checklist.nextDeadline().isEmpty());
        QCOMPARE(checklist.checklistTotal(), qint64(checklist.checklist().size()));
        QCOMPARE(checklist.checklistDone(), 0);

        const QString key = checklist.checklist().first().template_key;
        QSignalSpy toggled(&checklist, &ComplianceChecklistViewModel::toggleFinished);
        checklist.toggle(key);
        QCOMPARE(checklist.busyKey(), key);
        checklist.toggle(checklist.checklist().last().template_key); // refused while one runs
        QVERIFY(toggled.wait(20000));
        QCOMPARE(toggled.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(checklist.checklist().first().completed, 20000);
        QCOMPARE(checklist.checklistDone(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT completed_by::text FROM checklist_completions WHERE template_key = $1"),
                        {key})
                     .toString(),
                 m_me.userId);
    }

    // A refresh started before a tick but answered after the tick's reload must
    // not put the old state back.
    void checklistOlderLoadNeverWins()
    {
        {
            Database &d = db();
            d.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS slow_checklist (calls int NOT NULL)"));
            d.exec(QStringLiteral("INSERT INTO slow_checklist VALUES (1)"));
            d.exec(QStringLiteral("ALTER FUNCTION public.get_compliance_checklist(uuid) RENAME TO real_checklist"));
            d.exec(QStringLiteral(
                "CREATE FUNCTION public.get_compliance_checklist(p_premises uuid DEFAULT NULL) RETURNS jsonb "
                "LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $f$ "
                "DECLARE v_slow int; v_items jsonb := public.real_checklist(p_premises); BEGIN "
                "UPDATE slow_checklist SET calls = calls - 1 RETURNING calls + 1 INTO v_slow; "
                "IF v_slow > 0 THEN PERFORM pg_sleep(2); END IF; "
                "RETURN v_items; END $f$"));
            d.exec(QStringLiteral("GRANT EXECUTE ON FUNCTION public.get_compliance_checklist(uuid) TO authenticated"));
        }
        ComplianceChecklistViewModel checklist;
        checklist.setPremisesId(m_south);
        QSignalSpy loaded(&checklist, &ComplianceChecklistViewModel::loadFinished);
        checklist.load(); // slow: answered two seconds later
        QTest::qWait(500);
        // The tick's own reload starts after it and answers at once.
        {
            ComplianceChecklistViewModel first;
            first.setPremisesId(m_south);
            QSignalSpy firstLoaded(&first, &ComplianceChecklistViewModel::loadFinished);
            first.load();
            QVERIFY(firstLoaded.wait(20000));
            const ChecklistItem item = first.checklist().first();
            awaitTask(SupabaseClient::shared().rpc(QStringLiteral("set_checklist_item"),
                                                   {{"p_premises", m_south},
                                                    {"p_template_key", item.template_key},
                                                    {"p_due_date", item.due_date},
                                                    {"p_done", true}}));
        }
        checklist.load();
        QVERIFY(loaded.wait(20000));
        QCOMPARE(checklist.checklistDone(), 1);
        // The slow, older load ends later and changes nothing.
        QTest::qWait(2500);
        QCOMPARE(checklist.checklistDone(), 1);
        QVERIFY(checklist.checklist().first().completed);
        {
            Database &d = db();
            d.exec(QStringLiteral("DROP FUNCTION public.get_compliance_checklist(uuid)"));
            d.exec(QStringLiteral("ALTER FUNCTION public.real_checklist(uuid) RENAME TO get_compliance_checklist"));
        }
    }
};

TL_TEST_MAIN(TestTasksBackend)
#include "tst_tasksbackend.moc"
