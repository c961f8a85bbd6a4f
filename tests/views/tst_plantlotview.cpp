#include "AwaitTask.h"
#include "Components/AppearanceSetting.h"
#include "Database.h"
#include "LocalBackend.h"
#include "Plants/PlantLotViewModel.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The lot page filled from the demo data: a flowering lot and a lot-tagged one
// load without a QML warning and without an error line, wide and narrow, light
// and dark, and so do its harvest and move sheets opened from it.
// TL_LOT_GRAB_DIR=folder keeps a picture of each.
class TestPlantLotView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;

    QVariantMap demoLot(const QString &stage)
    {
        const QJsonArray rows = awaitTask(SupabaseClient::shared().selectJson(
            QStringLiteral("plant_batches"),
            {{QStringLiteral("select"), QStringLiteral("group_id,batch_id,premises_id,location_id,cultivar_id,"
                                                       "lifecycle_stage,planting_date,plant_count,untagged_count,"
                                                       "first_tag,last_tag")},
             {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_app->orgId()},
             {QStringLiteral("lifecycle_stage"), QStringLiteral("eq.") + stage},
             {QStringLiteral("location_id"), QStringLiteral("not.is.null")},
             {QStringLiteral("order"), QStringLiteral("plant_count.desc")},
             {QStringLiteral("limit"), QStringLiteral("1")}}));
        return rows.isEmpty() ? QVariantMap{} : rows.first().toObject().toVariantMap();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        m_warnings = std::make_unique<WarningLog>();
        m_window.show();
    }

    void cleanupTestCase()
    {
        m_warnings.reset();
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));
        m_app.reset();
        m_backend.stop();
    }

    void showsADemoLot_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        for (const char *stage : {"flowering", "immature"}) {
            QTest::addRow("%s wide", stage) << QString::fromUtf8(stage) << 1100 << false;
            QTest::addRow("%s wide dark", stage) << QString::fromUtf8(stage) << 1100 << true;
            QTest::addRow("%s narrow", stage) << QString::fromUtf8(stage) << 480 << false;
            QTest::addRow("%s narrow dark", stage) << QString::fromUtf8(stage) << 480 << true;
        }
    }
    void showsADemoLot()
    {
        QFETCH(QString, stage);
        QFETCH(int, width);
        QFETCH(bool, dark);
        const QVariantMap lot = demoLot(stage);
        QVERIFY2(!lot.isEmpty(), "the demo data has no such lot");
        AppearanceSetting::shared().setRaw(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        m_window.resize(width, width > 600 ? 760 : 800);
        WarningLog::messages().clear();

        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/PlantLotView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{QStringLiteral("batch"), lot},
                                                   {QStringLiteral("locationName"), QStringLiteral("Demo space")},
                                                   {QStringLiteral("cultivarName"), QStringLiteral("Demo cultivar")}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(m_window.contentItem());
        item->setSize(m_window.size());
        auto *page = object->findChild<PlantLotViewModel *>();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->busy(), 20000);
        QCOMPARE(page->errorText(), QString());
        QVERIFY(page->loadedCount() > 0);
        QTest::qWait(200);
        const QString dir = qEnvironmentVariable("TL_LOT_GRAB_DIR");
        const QString suffix =
            u'-' + stage + u'-' + QString::number(width) + (dark ? QStringLiteral("-dark") : QString());
        if (!dir.isEmpty())
            m_window.grabWindow().save(dir + QStringLiteral("/lot") + suffix + QStringLiteral(".png"));

        // The lot's sheets, opened as the page opens them, with the inputs it hands over.
        QObject *sheets = nullptr;
        for (QObject *o : object->findChildren<QObject *>())
            if (QByteArray(o->metaObject()->className()).startsWith("RoutedSheet"))
                sheets = o;
        QVERIFY(sheets);
        for (const auto &[name, kind] :
             {std::pair{"HarvestLotSheet", "harvest"}, std::pair{"HarvestLotTagsSheet", "harvestTags"},
              std::pair{"SplitLotSheet", "split"}}) {
            QVERIFY(QMetaObject::invokeMethod(sheets, "open", Q_ARG(QVariant, QString::fromLatin1(name)),
                                              Q_ARG(QVariant, page->sheetArguments(QString::fromLatin1(kind))),
                                              Q_ARG(QVariant, QString::fromLatin1(kind))));
            const QByteArray sheetName(name);
            QPointer<QObject> sheet;
            QTRY_VERIFY((sheet = [sheets, sheetName]() -> QObject * {
                for (QObject *o : sheets->children())
                    if (QByteArray(o->metaObject()->className()).startsWith(sheetName))
                        return o;
                return nullptr;
            }()));
            QTRY_VERIFY(sheet->property("opened").toBool());
            QTest::qWait(200);
            if (!dir.isEmpty())
                m_window.grabWindow().save(dir + u'/' + QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
            QMetaObject::invokeMethod(sheet, "close");
            QTRY_VERIFY(!sheet || !sheet->property("visible").toBool());
        }
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    // Each harvest sheet, filled in as a user would and confirmed, makes its one
    // call: listed tags of a flowering lot, and a whole lot with its wet weight.
    // A lot tag of an immature lot is no harvest: the sheet refuses it with the
    // backend's sentence, stays open and calls nothing. (Last: it harvests demo
    // plants.)
    void sheetsHarvest_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("refused");
        QTest::newRow("listed tag") << "HarvestLotTagsSheet"
                                    << "flowering" << false;
        QTest::newRow("lot tag") << "HarvestLotTagsSheet"
                                 << "immature" << true;
        QTest::newRow("whole lot") << "HarvestLotSheet"
                                   << "flowering" << false;
    }
    void sheetsHarvest()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, stage);
        QFETCH(bool, refused);
        QVariantMap lot = demoLot(stage);
        QVERIFY2(!lot.isEmpty(), "the demo data has no such lot");
        if (stage == QLatin1String("immature") && lot.value(QStringLiteral("first_tag")).toString().isEmpty()) {
            // The demo's immature plants are untagged: put ten of them under a lot tag.
            Database &db = m_backend.database();
            const QString lotId = Database::newId();
            db.exec(
                QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, "
                               "lifecycle_stage) VALUES ($1, $2, $3, $4, '1A4FLOT00001', 'immature')"),
                {lotId, m_app->orgId(), lot.value(QStringLiteral("premises_id")),
                 lot.value(QStringLiteral("location_id"))});
            db.exec(QStringLiteral("UPDATE plants SET lot_id = $1 WHERE id IN (SELECT id FROM plants WHERE "
                                   "coalesce(batch_id, id) = $2 AND lifecycle_stage = 'immature' AND location_id = $3 "
                                   "AND deleted_at IS NULL ORDER BY id LIMIT 10)"),
                    {lotId, lot.value(QStringLiteral("group_id")), lot.value(QStringLiteral("location_id"))});
            lot = demoLot(stage);
            QCOMPARE(lot.value(QStringLiteral("first_tag")).toString(), QStringLiteral("1A4FLOT00001"));
        }
        const int before = lot.value(QStringLiteral("plant_count")).toInt();
        const bool partial = sheet == QLatin1String("HarvestLotTagsSheet");
        const QString name = QStringLiteral("Sheet ") + QString::fromLatin1(QTest::currentDataTag());
        WarningLog::messages().clear();

        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/") + sheet + QStringLiteral(".qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QVariantMap inputs{{QStringLiteral("batch"), lot}, {QStringLiteral("locations"), QVariantList{}}};
        if (partial)
            inputs.insert(QStringLiteral("orgId"), m_app->orgId());
        std::unique_ptr<QObject> object(component.createWithInitialProperties(inputs));
        QVERIFY2(object, qPrintable(component.errorString()));
        object->setProperty("parent", QVariant::fromValue(m_window.contentItem()));
        QMetaObject::invokeMethod(object.get(), "open");
        QSignalSpy created(object.get(), partial ? SIGNAL(created(QString)) : SIGNAL(created()));

        QObject *form = nullptr;
        for (QObject *o : object->findChildren<QObject *>())
            if (QByteArray(o->metaObject()->className()) == "HarvestLotModel")
                form = o;
        QVERIFY(form);
        QVERIFY(!object->property("confirmEnabled").toBool());
        form->setProperty("batchName", QStringLiteral(" ") + name + QStringLiteral(" "));
        if (partial) {
            QObject *entry = nullptr;
            for (QObject *o : object->findChildren<QObject *>())
                if (QByteArray(o->metaObject()->className()) == "BulkTagEntryModel")
                    entry = o;
            QVERIFY(entry);
            QVERIFY(!object->property("confirmEnabled").toBool());
            QMetaObject::invokeMethod(entry, "addTag",
                                      Q_ARG(QString, lot.value(QStringLiteral("first_tag")).toString()));
        } else {
            QObject *weight = nullptr;
            for (QObject *o : object->findChildren<QObject *>())
                if (QByteArray(o->metaObject()->className()) == "HarvestWetWeightEntry")
                    weight = o;
            QVERIFY(weight);
            weight->setProperty("weightText", QStringLiteral("0"));
            QVERIFY(!object->property("confirmEnabled").toBool());
            weight->setProperty("weightText", QStringLiteral("1250"));
        }
        QVERIFY(object->property("confirmEnabled").toBool());
        QMetaObject::invokeMethod(object.get(), "confirmed");
        if (refused) {
            QTRY_COMPARE(
                object->property("errorText").toString(),
                QStringLiteral("Only flowering or mature plants can be harvested; some selected plants are %1.")
                    .arg(stage));
            QCOMPARE(created.size(), 0);
            QVERIFY(object->property("visible").toBool());
            const QJsonArray none = awaitTask(SupabaseClient::shared().selectJson(
                QStringLiteral("harvest_batches"), {{QStringLiteral("select"), QStringLiteral("id")},
                                                    {QStringLiteral("batch_name"), QStringLiteral("eq.") + name}}));
            QCOMPARE(none.size(), 0);
            QCOMPARE(demoLot(stage).value(QStringLiteral("plant_count")).toInt(), before);
            QMetaObject::invokeMethod(object.get(), "close");
            QTRY_VERIFY(!object->property("visible").toBool());
            object.reset();
            QTest::qWait(0);
            QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(created.size() == 1, 20000);
        QCOMPARE(object->property("errorText").toString(), QString());
        QTRY_VERIFY(!object->property("visible").toBool());

        const QJsonArray harvests = awaitTask(SupabaseClient::shared().selectJson(
            QStringLiteral("harvest_batches"),
            {{QStringLiteral("select"), QStringLiteral("source_plant_count,selected_wet_weight_g")},
             {QStringLiteral("batch_name"), QStringLiteral("eq.") + name}}));
        QCOMPARE(harvests.size(), 1);
        const QJsonObject harvest = harvests.first().toObject();
        const int harvested = harvest.value(QStringLiteral("source_plant_count")).toInt();
        if (partial) {
            QVERIFY(harvested >= 1 && harvested < before);
            QCOMPARE(created.first().first().toString(),
                     QStringLiteral("Harvested %1 %2 · %3 left on the lot.")
                         .arg(harvested)
                         .arg(harvested == 1 ? QStringLiteral("plant") : QStringLiteral("plants"))
                         .arg(before - harvested));
        } else {
            QCOMPARE(harvested, before);
            QVERIFY(harvest.value(QStringLiteral("selected_wet_weight_g")).toDouble() > 0);
        }
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestPlantLotView)
#include "tst_plantlotview.moc"
