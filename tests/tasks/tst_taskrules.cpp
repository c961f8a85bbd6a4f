// What a task row says and offers, the rows the task writes send, the
// fulfilment's lines, the checklist's labels, and the strict decoding of
// tasks and checklist replies.

#include "TestMain.h"
#include "backend/Decoding.h"
#include "models/AppTask.h"
#include "models/ChecklistItem.h"
#include "tasks/ChecklistRules.h"
#include "tasks/TaskRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QDate kTaskRulesToday(2026, 12, 14);

QString taskRulesSame(const QString &text)
{
    return text;
}

AppTask taskRulesTask(const QString &json)
{
    const QJsonObject base{
        {"id", "t1"},       {"task_type", "general"},  {"title", "Water"},
        {"status", "open"}, {"premises_id", "farm-1"}, {"created_at", "2026-12-01T10:00:00.000000+00:00"}};
    QJsonObject o = base;
    const QJsonObject extra = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return AppTask::fromJson(o);
}

TaskRules::Context taskRulesContext(const QStringList &permissions = {})
{
    TaskRules::Context c;
    c.permissions = permissions;
    c.userId = QStringLiteral("me");
    c.farmNames = {{QStringLiteral("farm-1"), QStringLiteral("North")}};
    c.locationNames = {{QStringLiteral("space-1"), QStringLiteral("Greenhouse 1")}};
    c.memberName = [](const QString &id) -> std::optional<QString> {
        if (id == QLatin1String("ana"))
            return QStringLiteral("Ana");
        if (id == QLatin1String("ben"))
            return QStringLiteral("Ben");
        return std::nullopt;
    };
    c.t = taskRulesSame;
    c.today = kTaskRulesToday;
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return c;
}

} // namespace

class TestTaskRules : public QObject
{
    Q_OBJECT

private slots:
    void dueLabelAndTint_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("tint");

        QTest::newRow("no due day") << "{}"
                                    << ""
                                    << ""
                                    << "mora";
        QTest::newRow("no due day, cancelled") << R"({"status":"cancelled"})"
                                               << ""
                                               << ""
                                               << "slate";
        QTest::newRow("yesterday") << R"({"due_date":"2026-12-13"})"
                                   << "Overdue — Dec 13, 2026"
                                   << "red"
                                   << "red";
        QTest::newRow("today") << R"({"due_date":"2026-12-14"})"
                               << "Due today"
                               << "amber"
                               << "mora";
        QTest::newRow("tomorrow") << R"({"due_date":"2026-12-15"})"
                                  << "Due tomorrow"
                                  << "amber"
                                  << "mora";
        QTest::newRow("in two days") << R"({"due_date":"2026-12-16"})"
                                     << "Due Dec 16, 2026"
                                     << "secondary"
                                     << "mora";
        QTest::newRow("closed and past") << R"({"due_date":"2026-12-01","status":"completed"})"
                                         << "Dec 1, 2026"
                                         << "faded"
                                         << "mora";
    }
    void dueLabelAndTint()
    {
        QFETCH(QString, json);
        const AppTask task = taskRulesTask(json);
        const auto due = TaskRules::dueLabel(task, taskRulesContext());
        QTEST(due ? due->text : QString(), "text");
        QTEST(due ? due->tone : QString(), "tone");
        QTEST(TaskRules::tint(task, kTaskRulesToday), "tint");
    }

    void subtitle_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("subtitle");

        QTest::newRow("space found, farm not named") << R"({"location_id":"space-1"})"
                                                     << "Greenhouse 1";
        QTest::newRow("space not loaded names the farm") << R"({"location_id":"space-9"})"
                                                         << "North";
        QTest::newRow("neither") << R"({"premises_id":"farm-9"})"
                                 << "";
        QTest::newRow("one plant") << R"({"details":{"expected_count":1}})"
                                   << "North · 1 plant";
        QTest::newRow("twelve plants") << R"({"details":{"expected_count":12}})"
                                       << "North · 12 plants";
        QTest::newRow("count 0 wins over plant ids") << R"({"details":{"expected_count":0,"plant_ids":["a","b","c"]}})"
                                                     << "North";
        QTest::newRow("plant ids counted") << R"({"details":{"plant_ids":["a","b","c"]}})"
                                           << "North · 3 plants";
        QTest::newRow("note, empty note left out") << R"({"details":{"note":""}})"
                                                   << "North";
        QTest::newRow("everything") << R"({"location_id":"space-1","details":{"expected_count":2,"note":"Rush"}})"
                                    << "Greenhouse 1 · 2 plants · Rush";
    }
    void subtitle()
    {
        QFETCH(QString, json);
        QTEST(TaskRules::subtitle(taskRulesTask(json), taskRulesContext()).value_or(QString()), "subtitle");
    }

    void actorLine_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("line");

        QTest::newRow("request by a known member") << R"({"task_type":"tag_request","details":{"requested_by":"ana"}})"
                                                   << "Requested by Ana";
        QTest::newRow("request by an unknown member")
            << R"({"task_type":"tag_request","details":{"requested_by":"zed"}})"
            << "Requested by A teammate";
        QTest::newRow("empty requester hides the creator") << R"({"created_by":"ana","details":{"requested_by":""}})"
                                                           << "";
        QTest::newRow("created and assigned") << R"({"created_by":"ana","assigned_to":"ben"})"
                                              << "Created by Ana · Assigned to Ben";
        QTest::newRow("done by, not assigned to")
            << R"({"created_by":"ana","assigned_to":"ben","status":"completed","completed_by":"ana"})"
            << "Created by Ana · Done by Ana";
        QTest::newRow("completed without a completer") << R"({"status":"completed","assigned_to":"ben"})"
                                                       << "Assigned to Ben";
        QTest::newRow("nobody") << "{}"
                                << "";
    }
    void actorLine()
    {
        QFETCH(QString, json);
        QTEST(TaskRules::actorLine(taskRulesTask(json), taskRulesContext()).value_or(QString()), "line");
    }

    void statusControl_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("chip");

        const QStringList all{"tasks.update", "tags.create", "plants.update"};
        QTest::newRow("assignment with plants.update")
            << R"({"task_type":"tag_assignment"})" << QStringList{"plants.update"} << "fulfil"
            << "Assign";
        QTest::newRow("assignment without")
            << R"({"task_type":"tag_assignment"})" << QStringList{"tasks.update"} << "chip"
            << "open";
        QTest::newRow("request without plants")
            << R"({"task_type":"tag_request"})" << QStringList{"tags.create"} << "fulfil"
            << "Fulfill";
        QTest::newRow("request with plants, tags.create only")
            << R"({"task_type":"tag_request","details":{"plant_ids":["a"]}})" << QStringList{"tags.create"} << "chip"
            << "open";
        QTest::newRow("request with plants, both rights")
            << R"({"task_type":"tag_request","details":{"plant_ids":["a"]}})" << all << "fulfil"
            << "Fulfill";
        QTest::newRow("general task, tasks.update") << R"({"status":"in_progress"})" << all << "menu"
                                                    << "in progress";
        QTest::newRow("general task, read only") << "{}" << QStringList{"tasks.read"} << "chip"
                                                 << "open";
        QTest::newRow("closed tag task") << R"({"task_type":"tag_assignment","status":"completed"})" << all << "chip"
                                         << "completed";
    }
    void statusControl()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, permissions);
        QFETCH(QString, control);
        const AppTask task = taskRulesTask(json);
        const auto kind = TaskRules::statusControl(task, permissions);
        const QString name = kind == TaskRules::StatusControl::FulfilChip   ? QStringLiteral("fulfil")
                             : kind == TaskRules::StatusControl::StatusMenu ? QStringLiteral("menu")
                                                                            : QStringLiteral("chip");
        QCOMPARE(name, control);
        QTEST(control == QLatin1String("fulfil") ? TaskRules::fulfilChipText(task, taskRulesSame)
                                                 : TaskRules::statusChipText(task.status, taskRulesSame),
              "chip");
    }

    void statusChoicesAndTints()
    {
        QCOMPARE(TaskRules::statusChoices("open"), (QStringList{"in_progress", "completed", "cancelled"}));
        QCOMPARE(TaskRules::statusChoices("in_progress"), (QStringList{"completed", "cancelled"}));
        QCOMPARE(TaskRules::statusTint("in_progress"), QStringLiteral("amber"));
        QCOMPARE(TaskRules::statusTint("open"), QStringLiteral("faded"));
        const QDateTime now(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC);
        QCOMPARE(TaskRules::statusPatch("in_progress", "me", now), (QJsonObject{{"status", "in_progress"}}));
        QCOMPARE(
            TaskRules::statusPatch("completed", "me", now),
            (QJsonObject{{"status", "completed"}, {"completed_by", "me"}, {"completed_at", "2026-12-14T09:30:05Z"}}));
    }

    void newTaskRow_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("assign");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("canCreate");
        QTest::addColumn<QJsonObject>("row");

        const QJsonObject base{
            {"organization_id", "org"}, {"premises_id", "farm-1"}, {"task_type", "general"}, {"created_by", "me"}};
        auto with = [&](QJsonObject extra) {
            QJsonObject o = base;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        QTest::newRow("trimmed title, nothing else") << " \t Water\u00a0 "
                                                     << "" << false << false << true << with({{"title", "Water"}});
        QTest::newRow("blanks only") << "   "
                                     << "" << false << false << false << QJsonObject();
        QTest::newRow("line breaks stay") << "\n\n"
                                          << "" << false << false << true << with({{"title", "\n\n"}});
        QTest::newRow("space, assignee and due day") << "Water"
                                                     << "space-1" << true << true << true
                                                     << with({{"title", "Water"},
                                                              {"location_id", "space-1"},
                                                              {"assigned_to", "me"},
                                                              {"assigned_at", "2026-12-14T09:30:05Z"},
                                                              {"due_date", "2026-12-20"}});
    }
    void newTaskRow()
    {
        QFETCH(QString, title);
        QFETCH(QString, location);
        QFETCH(bool, assign);
        QFETCH(bool, due);
        QFETCH(bool, canCreate);
        QCOMPARE(TaskRules::canCreate(title, QStringLiteral("farm-1")), canCreate);
        QVERIFY(!TaskRules::canCreate(title, QString()));
        if (!canCreate)
            return;
        TaskRules::NewTask task{"org",
                                "me",
                                "farm-1",
                                title,
                                location,
                                assign,
                                due ? std::optional<QDate>(QDate(2026, 12, 20)) : std::nullopt};
        QTEST(TaskRules::newTaskRow(task, QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC)), "row");
    }

    void fulfilLines_data()
    {
        QTest::addColumn<bool>("assignment");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("line");

        QTest::newRow("one tag") << true << qint64(1) << true << "Assigned 1 tag.";
        QTest::newRow("twelve tags") << true << qint64(12) << true << "Assigned 12 tags.";
        QTest::newRow("none issued") << false << qint64(0) << true << "Issued 0 tags.";
        QTest::newRow("unreadable reply names no number") << true << qint64(0) << false << "Assigned tags.";
    }
    void fulfilLines()
    {
        QFETCH(bool, assignment);
        QFETCH(qint64, used);
        QFETCH(bool, readable);
        QTEST(TaskRules::confirmationLine(assignment, readable ? std::optional<qint64>(used) : std::nullopt,
                                          taskRulesSame),
              "line");
    }

    void fulfilErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        const QString inUse = QStringLiteral("That tag is already in use. Check the number and try again.");
        QTest::newRow("assigned") << "Tag A1 is already assigned to another plant." << inUse;
        QTest::newRow("in stock") << "Tag A1 is already in tag inventory." << inUse;
        QTest::newRow("other capitals stay") << "Already Assigned"
                                             << "Already Assigned";
        QTest::newRow("other failures stay") << "permission denied"
                                             << "permission denied";
    }
    void fulfilErrors()
    {
        QFETCH(QString, message);
        QTEST(TaskRules::fulfilErrorLine(message, taskRulesSame), "shown");
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("details null") << R"({"details":null})" << true;
        QTest::newRow("details empty") << R"({"details":{}})" << true;
        QTest::newRow("details a text") << R"({"details":"x"})" << false;
        QTest::newRow("count a text") << R"({"details":{"expected_count":"3"}})" << false;
        QTest::newRow("no farm") << R"({"premises_id":null})" << false;
        QTest::newRow("no creation time") << R"({"created_at":null})" << false;
    }
    void decodingIsStrict()
    {
        QFETCH(QString, json);
        QFETCH(bool, decodes);
        bool ok = true;
        try {
            taskRulesTask(json);
        } catch (const DecodingError &) {
            ok = false;
        }
        QCOMPARE(ok, decodes);
    }

    void actorIds()
    {
        QCOMPARE(taskRulesTask(R"({"created_by":"ana","assigned_to":"ben","completed_by":"ana"})").actorIds(),
                 (QStringList{"ana", "ben", "ana"}));
        QCOMPARE(taskRulesTask(R"({"created_by":"ana","details":{"requested_by":""}})").actorIds(), QStringList{""});
    }

    void checklistLabels_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("daily") << "daily"
                               << "Daily";
        QTest::newRow("underscores") << "every_other_week"
                                     << "Every Other Week";
        QTest::newRow("blanks keep their casing") << "every other WEEK"
                                                  << "Every other WEEK";
        QTest::newRow("shouting") << "CRITICAL"
                                  << "Critical";
    }
    void checklistLabels()
    {
        QFETCH(QString, value);
        QTEST(ChecklistRules::metaLabel(value, taskRulesSame), "label");
    }

    void checklistTintsAndProgress()
    {
        QCOMPARE(ChecklistRules::cadenceSymbol("daily"), QStringLiteral("sun.max"));
        QCOMPARE(ChecklistRules::cadenceSymbol("weekly"), QStringLiteral("calendar"));
        QCOMPARE(ChecklistRules::cadenceSymbol("monthly"), QStringLiteral("calendar.badge.clock"));
        QVERIFY(ChecklistRules::severityMarked("high") && !ChecklistRules::severityMarked("medium"));
        QCOMPARE(ChecklistRules::tileTint("overdue", 1), QStringLiteral("red"));
        QCOMPARE(ChecklistRules::tileTint("overdue", 0), QStringLiteral("mora"));
        QCOMPARE(ChecklistRules::tileTint("dueSoon", 2), QStringLiteral("amber"));
        QCOMPARE(ChecklistRules::tileTint("open", 5), QStringLiteral("mora"));
        QVERIFY(!ChecklistRules::tileOpensQueue(0, true) && !ChecklistRules::tileOpensQueue(3, false));
        QCOMPARE(ChecklistRules::progressTint(0, 0), QStringLiteral("amber"));
        QCOMPARE(ChecklistRules::progressFraction(0, 0), 0.0);
        QCOMPARE(ChecklistRules::progressTint(4, 4), QStringLiteral("mora"));
        QCOMPARE(ChecklistRules::progressFraction(1, 4), 0.25);
    }

    void checklistDecoding()
    {
        const QByteArray item = R"([{"template_key":"k","title":"T","description":null,"cadence":"daily",
            "severity":"high","sort_order":1,"due_date":"2026-12-14","completed":false,"completed_at":null,"notes":null}])";
        QCOMPARE(Decode::rows<ChecklistItem>(item).first().due_date, QStringLiteral("2026-12-14"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<ChecklistItem>(QByteArray(item).replace("false", "0")));
        // The summary is a list; one object alone does not decode.
        QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<ComplianceSummary>(
                                                    QByteArray(R"({"overdue_count":0,"due_soon_count":0,"open_count":0,
                "checklist_total":0,"checklist_done":0})")));
    }
};

TL_TEST_GUILESS_MAIN(TestTaskRules)
#include "tst_taskrules.moc"
