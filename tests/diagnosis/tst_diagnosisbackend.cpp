#include "AwaitTask.h"
#include "Database.h"
#include "Diagnosis/PlantDiagnosisHistoryViewModel.h"
#include "Diagnosis/PlantDiagnosisResultModel.h"
#include "Diagnosis/PlantDiagnosisSheetModel.h"
#include "LocalBackend.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "backend/ClientError.h"
#include "diagnosis/HelpContent.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// Plant checks and the guide against the local backend: a photo goes through
// upload, row, screening and read-back; ticks and tasks land in the tables;
// follow-up questions are answered by search and kept; the guide finds the
// right guide in English and Spanish; people cannot write results themselves.
class TestDiagnosisBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    QTemporaryDir m_files;
    QString m_farm;
    QVariantMap m_result;

    QJsonValue scalar(const QString &sql, const QVariantList &params = {})
    {
        Database &db = m_backend.database();
        return db.scalar(sql, params);
    }

    QString leafPhoto(const QString &name, QColor patch)
    {
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(236, 232, 224));
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(52, 140, 48));
        p.drawEllipse(QRectF(200, 150, 800, 600));
        p.setClipRegion(QRegion(QRect(200, 150, 800, 600), QRegion::Ellipse));
        p.setBrush(patch);
        p.drawRect(QRectF(200, 150, 360, 600));
        p.end();
        const QString path = m_files.filePath(name);
        image.save(path, "JPG", 92);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        m_farm = scalar(QStringLiteral(
                            "SELECT id::text FROM premises WHERE organization_id = $1::uuid ORDER BY name LIMIT 1"),
                        {m_app->orgId()})
                     .toString();
        QVERIFY(!m_farm.isEmpty());
    }

    void aPhotoIsScreenedAndReadBack()
    {
        PlantDiagnosisSheetModel sheet;
        sheet.setProperty("premisesId", m_farm);
        QSignalSpy completed(&sheet, &PlantDiagnosisSheetModel::completed);
        sheet.pickPhoto(QUrl::fromLocalFile(leafPhoto(QStringLiteral("yellow.jpg"), QColor(222, 200, 50))));
        // Read off the main thread, the sheet saying so meanwhile.
        QVERIFY(sheet.readingPhoto());
        QVERIFY(!sheet.hasImage());
        QTRY_VERIFY(sheet.hasImage());
        QVERIFY(!sheet.readingPhoto());
        sheet.analyze();
        QVERIFY(sheet.analyzing());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.analyzing(), 60000);
        QVERIFY2(sheet.hasResult(), qPrintable(sheet.error()));
        QCOMPARE(completed.count(), 1);
        m_result = sheet.result();
        QCOMPARE(m_result.value(QStringLiteral("status")).toString(), QStringLiteral("complete"));
        QVERIFY(m_result.value(QStringLiteral("severity")).toString() != QLatin1String("healthy"));
        QVERIFY(m_result.value(QStringLiteral("summary")).toString().contains(QStringLiteral("yellowing")));
        QVERIFY(!m_result.contains(QStringLiteral("location_id")) ||
                m_result.value(QStringLiteral("location_id")).isNull());
        // The stored photo is the downscaled one, in the organization's folder.
        const QString path = m_result.value(QStringLiteral("photo_path")).toString();
        QVERIFY(path.startsWith(QStringLiteral("org/") + m_app->orgId() + QStringLiteral("/plant-diagnosis/")));
    }

    void aBlankPhotoFailsWithAReason()
    {
        QImage blank(800, 600, QImage::Format_RGB32);
        blank.fill(Qt::white);
        const QString path = m_files.filePath(QStringLiteral("blank.png"));
        blank.save(path);
        PlantDiagnosisSheetModel sheet;
        sheet.setProperty("premisesId", m_farm);
        sheet.pickPhoto(QUrl::fromLocalFile(path));
        QTRY_VERIFY(sheet.hasImage());
        sheet.analyze();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.analyzing(), 60000);
        QVERIFY(!sheet.hasResult());
        QVERIFY2(sheet.error().contains(QStringLiteral("No plant was found")), qPrintable(sheet.error()));
        QCOMPARE(sheet.pendingDiagnosisId(), QString());
    }

    void ticksAndTasksLand()
    {
        QVERIFY(!m_result.isEmpty());
        PlantDiagnosisResultModel result;
        result.setRecord(m_result);
        result.appear();
        const QVariantList sections = result.sections();
        QVERIFY(!sections.isEmpty());
        const QVariantMap first = sections.first().toMap().value(QStringLiteral("steps")).toList().first().toMap();
        // Ticked in one order, written sorted; several taps in flight land in
        // order. The last state is one no earlier write stores, so seeing it
        // means every write has landed.
        const QString prevention = QStringLiteral("Prevention-0");
        const QString immediate = QStringLiteral("Immediate-0");
        result.toggleStep(prevention);
        result.toggleStep(prevention);
        result.toggleStep(prevention);
        result.toggleStep(immediate);
        const QString id = m_result.value(QStringLiteral("id")).toString();
        // Four writes one after another: on two busy cores they took over 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(
            scalar(
                QStringLiteral("SELECT array_to_json(completed_steps)::text FROM plant_diagnoses WHERE id = $1::uuid"),
                {id})
                .toString(),
            QStringLiteral("[\"Immediate-0\",\"Prevention-0\"]"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!result.busy(), 60000);
        QCOMPARE(result.taskError(), QString());

        result.createTask(first.value(QStringLiteral("key")).toString(),
                          first.value(QStringLiteral("text")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(!result.flash().isEmpty(), 20000);
        QCOMPARE(
            scalar(QStringLiteral(
                       "SELECT count(*) FROM tasks WHERE title = $1 AND details->>'note' = 'From plant diagnosis'"),
                   {first.value(QStringLiteral("text")).toString()})
                .toInt(),
            1);
    }

    void resultsAreWrittenOnlyByTheScreening()
    {
        const QString id = m_result.value(QStringLiteral("id")).toString();
        bool refused = false;
        try {
            awaitTask(SupabaseClient::shared().patch(QStringLiteral("plant_diagnoses"),
                                                     {{QStringLiteral("id"), QStringLiteral("eq.") + id}},
                                                     {{QStringLiteral("severity"), QStringLiteral("healthy")}}));
        } catch (const ClientError &) {
            refused = true;
        }
        QVERIFY(refused);
        // A row naming another organization's folder is refused too.
        refused = false;
        try {
            awaitTask(SupabaseClient::shared().insert(
                QStringLiteral("plant_diagnoses"),
                QJsonArray{QJsonObject{{QStringLiteral("organization_id"), m_app->orgId()},
                                       {QStringLiteral("premises_id"), m_farm},
                                       {QStringLiteral("photo_path"),
                                        QStringLiteral("org/") + m_app->orgId() + QStringLiteral("/other/x.jpg")}}},
                true));
        } catch (const ClientError &) {
            refused = true;
        }
        QVERIFY(refused);
    }

    void followUpQuestionsAreAnsweredBySearch()
    {
        PlantDiagnosisResultModel result;
        result.setRecord(m_result);
        result.appear();
        QTRY_VERIFY_WITH_TIMEOUT(!result.busy(), 20000);
        result.setChatInput(QStringLiteral("  What should I feed for the yellow leaves?\n"));
        result.sendMessage();
        QVERIFY(result.sending());
        QTRY_VERIFY_WITH_TIMEOUT(!result.sending(), 30000);
        QCOMPARE(result.chatError(), QString());
        const QVariantList messages = result.messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().toMap().value(QStringLiteral("content")).toString(),
                 QStringLiteral("What should I feed for the yellow leaves?"));
        const QString answer = messages.last().toMap().value(QStringLiteral("content")).toString();
        QVERIFY2(answer.contains(QStringLiteral("not an AI answer")) && answer.contains(QStringLiteral("**")),
                 qPrintable(answer));
    }

    // The check found yellowing and no white patches: a question worded like
    // the mildew advice is not answered with mildew.
    void followUpNamesOnlyWhatTheCheckFound()
    {
        QVERIFY(!m_result.isEmpty());
        QStringList found;
        for (const QVariant &f : m_result.value(QStringLiteral("findings")).toList())
            found << f.toMap().value(QStringLiteral("name")).toString();
        QVERIFY2(!found.contains(QStringLiteral("Powdery mildew")), qPrintable(found.join(u',')));
        QVERIFY2(m_result.value(QStringLiteral("summary")).toString().contains(QStringLiteral("white patches 0 %")),
                 qPrintable(m_result.value(QStringLiteral("summary")).toString()));
        PlantDiagnosisResultModel result;
        result.setRecord(m_result);
        result.appear();
        QTRY_VERIFY_WITH_TIMEOUT(!result.busy(), 20000);
        result.setChatInput(QStringLiteral("Should I isolate this plant and wipe the leaves?"));
        result.sendMessage();
        QTRY_VERIFY_WITH_TIMEOUT(!result.sending(), 30000);
        QCOMPARE(result.chatError(), QString());
        const QString answer = result.messages().last().toMap().value(QStringLiteral("content")).toString();
        QVERIFY2(!answer.contains(QStringLiteral("mildew"), Qt::CaseInsensitive), qPrintable(answer));
        QVERIFY2(!answer.contains(QStringLiteral("Isolate")), qPrintable(answer));
    }

    // Each screen's guide is found by the words people use for it.
    void theGuideFindsTheRightTopic_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("topic");
        QTest::newRow("english") << "How do I record a harvest's wet weight?"
                                 << "Harvests";
        QTest::newRow("spanish") << "¿Cómo registro el peso húmedo de una cosecha?"
                                 << "Harvests";
        QTest::newRow("english queue") << "Who can verify an entry?"
                                       << "Metrc Queue";
        QTest::newRow("tag set") << "tag set"
                                 << "Farm settings & tag sets";
        QTest::newRow("farm access") << "How do I give a member access to a farm?"
                                     << "Farm settings & tag sets";
        QTest::newRow("site plan") << "How do I publish a site plan?"
                                   << "Farms & site plans";
        QTest::newRow("space") << "Where do I add a water reading for a tank?"
                               << "Spaces";
        QTest::newRow("tag inventory") << "How do I issue a range of tags?"
                                       << "Tag inventory";
        QTest::newRow("plants") << "How do I change the stage of plants?"
                                << "Plants";
        QTest::newRow("scan") << "How do I scan a barcode?"
                              << "Scan a tag";
        QTest::newRow("plant check") << "Can I check a leaf photo for disease?"
                                     << "Plant check";
        QTest::newRow("tasks") << "How do I create a new task?"
                               << "Tasks & Metrc prep";
        QTest::newRow("counts") << "How do I start a physical count?"
                                << "Physical counts";
        QTest::newRow("certificates") << "How do I renew a certificate?"
                                      << "Certificates";
        QTest::newRow("team") << "How do I invite a team member?"
                              << "Team & invites";
        QTest::newRow("crew") << "How does a crew operator unlock a shared device with a PIN?"
                              << "Crew & devices";
        QTest::newRow("documents") << "Where do I upload an invoice document?"
                                   << "Documents";
        QTest::newRow("history") << "How do I undo a change?"
                                 << "History & undo";
        QTest::newRow("notifications") << "Where is the notification inbox?"
                                       << "Notifications";
        QTest::newRow("email templates") << "How do I change the invitation email template?"
                                         << "Email templates";
        QTest::newRow("app settings") << "How do I check for updates?"
                                      << "App settings & updates";
        QTest::newRow("overview") << "What do the stat tiles on the dashboard show?"
                                  << "Overview";
    }
    void theGuideFindsTheRightTopic()
    {
        QFETCH(QString, question);
        QFETCH(QString, topic);
        QSet<QString> all;
        for (const HelpTopic &t : HelpContent::topics())
            for (const QString &key : t.permissions)
                all.insert(key);
        const QJsonObject body{{QStringLiteral("org_id"), m_app->orgId()},
                               {QStringLiteral("message"), question},
                               {QStringLiteral("history"), QJsonArray{}},
                               {QStringLiteral("knowledge"), HelpContent::guideKnowledge(all)},
                               {QStringLiteral("platform"), QStringLiteral("apple")},
                               {QStringLiteral("session_id"), QStringLiteral("s")}};
        const QByteArray reply = awaitTask(
            SupabaseClient::shared().invokeFunction(QStringLiteral("help-guide"), body, std::chrono::seconds(30)));
        const QString text = QJsonDocument::fromJson(reply).object().value(QStringLiteral("reply")).toString();
        QVERIFY2(text.contains(QStringLiteral("\n\n**") + topic + QStringLiteral("**")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("search")));
    }

    void historyFiltersWhatItRead()
    {
        PlantDiagnosisHistoryViewModel history;
        QVERIFY(history.loading());
        history.load();
        QTRY_VERIFY_WITH_TIMEOUT(!history.loading(), 20000);
        QCOMPARE(history.error(), QString());
        QVERIFY(history.recordCount() >= 2);
        history.setSeverityFilter(QStringLiteral("critical"));
        for (const QVariant &row : history.visibleRecords())
            QCOMPARE(row.toMap().value(QStringLiteral("row")).toMap().value(QStringLiteral("severity")).toString(),
                     QStringLiteral("critical"));
        history.setSeverityFilter(QString());
        QCOMPARE(history.visibleRecords().size(), history.recordCount());
    }
};

TL_TEST_MAIN(TestDiagnosisBackend)
#include "tst_diagnosisbackend.moc"
