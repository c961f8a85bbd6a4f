#include "AwaitTask.h"
#include "LocalBackend.h"
#include "Plants/EditPlantSheetModel.h"
#include "Plants/MovePlantsSheetModel.h"
#include "Plants/PlantDetailViewModel.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// The plant page opens its edit and move sheets with the inputs they declare,
// filled from the plant, and what they save reaches the backend and the page.
class TestPlantSheets : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;

    QJsonObject firstRow(const QString &table, const SupabaseClient::Query &query)
    {
        const QJsonArray rows = awaitTask(SupabaseClient::shared().selectJson(table, query));
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    // The plant page of `plantId`, loaded.
    std::unique_ptr<QObject> openPage(const QString &plantId)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/PlantDetailView.qml")));
        std::unique_ptr<QObject> page(component.createWithInitialProperties({{QStringLiteral("plantId"), plantId}}));
        if (!page) {
            qWarning("%s", qPrintable(component.errorString()));
            return page;
        }
        auto *item = qobject_cast<QQuickItem *>(page.get());
        item->setParentItem(m_window.contentItem());
        item->setSize(m_window.size());
        auto *vm = page->findChild<PlantDetailViewModel *>();
        if (!vm)
            return nullptr;
        if (!QTest::qWaitFor([&] { return vm->hasPlant() && !vm->loading() && !vm->busy(); }, 20000))
            qWarning("the plant page did not load");
        return page;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        m_warnings = std::make_unique<WarningLog>();
        m_window.resize(1100, 900);
        m_window.show();
    }

    void cleanupTestCase()
    {
        m_warnings.reset();
        m_app.reset();
        m_backend.stop();
    }

    void editSavesTheNotes()
    {
        const QJsonObject plant =
            firstRow(QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("id,official_uid,notes")},
                                                {QStringLiteral("lifecycle_stage"), QStringLiteral("eq.vegetative")},
                                                {QStringLiteral("official_uid"), QStringLiteral("not.is.null")},
                                                {QStringLiteral("limit"), QStringLiteral("1")}});
        const QString plantId = plant.value(QStringLiteral("id")).toString();
        QVERIFY(!plantId.isEmpty());
        WarningLog::messages().clear();
        auto page = openPage(plantId);
        QVERIFY(page);
        auto *pageVm = page->findChild<PlantDetailViewModel *>();
        WarningLog::messages().clear(); // what the sheets say, from here on

        QVERIFY(QMetaObject::invokeMethod(page.get(), "openSheet", Q_ARG(QVariant, QStringLiteral("edit"))));
        auto *form = page->findChild<EditPlantSheetModel *>();
        QVERIFY(form);
        QTRY_COMPARE(form->property("tag").toString(), plant.value(QStringLiteral("official_uid")).toString());
        form->setProperty("notes", QStringLiteral("Topped on day 21"));
        QTRY_VERIFY(form->property("canSave").toBool());
        form->submit();
        QTRY_VERIFY_WITH_TIMEOUT(pageVm->flash() == QStringLiteral("Saved."), 20000);
        QCOMPARE(firstRow(QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("notes")},
                                                     {QStringLiteral("id"), QStringLiteral("eq.") + plantId}})
                     .value(QStringLiteral("notes"))
                     .toString(),
                 QStringLiteral("Topped on day 21"));
        QTRY_VERIFY_WITH_TIMEOUT(!pageVm->loading() && !pageVm->busy(), 20000);
        page.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    // Removing the tag and saving the other fields is one write: when the save is
    // refused, the plant keeps its tag and the tag stays assigned in the inventory.
    void refusedEditKeepsTheTag()
    {
        const QJsonObject plant =
            firstRow(QStringLiteral("plants"),
                     {{QStringLiteral("select"), QStringLiteral("id,official_uid,premises_id,organization_id")},
                      {QStringLiteral("lifecycle_stage"), QStringLiteral("eq.vegetative")},
                      {QStringLiteral("official_uid"), QStringLiteral("not.is.null")},
                      {QStringLiteral("limit"), QStringLiteral("1")}});
        const QString plantId = plant.value(QStringLiteral("id")).toString();
        const QString tag = plant.value(QStringLiteral("official_uid")).toString();
        QVERIFY(!plantId.isEmpty());

        EditPlantSheetModel form;
        form.setProperty("plantId", plantId);
        form.setProperty("premisesId", plant.value(QStringLiteral("premises_id")).toString());
        form.setProperty("orgId", plant.value(QStringLiteral("organization_id")).toString());
        form.setProperty("initialTag", tag);
        form.fill();
        form.setProperty("tag", QString());
        // A cultivar nobody can reach: the backend refuses the whole save.
        form.setProperty("cultivarId", QStringLiteral("7d0c1c9e-0000-4000-8000-000000000000"));
        QSignalSpy saved(&form, SIGNAL(saved()));
        QVERIFY(form.property("canSave").toBool());
        form.submit();
        QTRY_VERIFY_WITH_TIMEOUT(!form.property("busy").toBool(), 20000);
        QVERIFY(!form.property("errorText").toString().isEmpty());
        QCOMPARE(saved.count(), 0);

        QCOMPARE(firstRow(QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("official_uid")},
                                                     {QStringLiteral("id"), QStringLiteral("eq.") + plantId}})
                     .value(QStringLiteral("official_uid"))
                     .toString(),
                 tag);
        QCOMPARE(firstRow(QStringLiteral("tag_inventory"), {{QStringLiteral("select"), QStringLiteral("status")},
                                                            {QStringLiteral("uid"), QStringLiteral("eq.") + tag}})
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("assigned"));

        // The same form, with a real cultivar, removes the tag and returns it to stock.
        form.setProperty("cultivarId", QString());
        form.submit();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 20000);
        QVERIFY(firstRow(QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("official_uid")},
                                                    {QStringLiteral("id"), QStringLiteral("eq.") + plantId}})
                    .value(QStringLiteral("official_uid"))
                    .isNull());
        QCOMPARE(firstRow(QStringLiteral("tag_inventory"), {{QStringLiteral("select"), QStringLiteral("status")},
                                                            {QStringLiteral("uid"), QStringLiteral("eq.") + tag}})
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("available"));
    }

    void moveTakesThePlantToAnotherSpace()
    {
        const QJsonObject plant = firstRow(QStringLiteral("plants"),
                                           {{QStringLiteral("select"), QStringLiteral("id,location_id,premises_id")},
                                            {QStringLiteral("lifecycle_stage"), QStringLiteral("eq.vegetative")},
                                            {QStringLiteral("location_id"), QStringLiteral("not.is.null")},
                                            {QStringLiteral("limit"), QStringLiteral("1")}});
        const QString plantId = plant.value(QStringLiteral("id")).toString();
        QVERIFY(!plantId.isEmpty());
        WarningLog::messages().clear();
        auto page = openPage(plantId);
        QVERIFY(page);
        auto *pageVm = page->findChild<PlantDetailViewModel *>();
        WarningLog::messages().clear(); // what the sheets say, from here on

        QVERIFY(QMetaObject::invokeMethod(page.get(), "openSheet", Q_ARG(QVariant, QStringLiteral("move"))));
        auto *form = page->findChild<MovePlantsSheetModel *>();
        QVERIFY(form);
        // Another active growing space of the plant's farm, among the ones the sheet was given.
        QString target;
        for (const QVariant &row : form->property("locations").toList()) {
            const QVariantMap space = row.toMap();
            if (space.value(QStringLiteral("id")) != plant.value(QStringLiteral("location_id")).toString() &&
                space.value(QStringLiteral("premises_id")) == plant.value(QStringLiteral("premises_id")).toString() &&
                space.value(QStringLiteral("purposes")).toStringList().contains(QStringLiteral("growing")) &&
                space.value(QStringLiteral("is_active"), true).toBool())
                target = space.value(QStringLiteral("id")).toString();
        }
        QVERIFY2(!target.isEmpty(), "the demo farm has a second growing space");
        form->setProperty("locationId", target);
        QVERIFY(form->property("canMove").toBool());
        form->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!pageVm->flash().isEmpty(), 20000);
        QCOMPARE(firstRow(QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("location_id")},
                                                     {QStringLiteral("id"), QStringLiteral("eq.") + plantId}})
                     .value(QStringLiteral("location_id"))
                     .toString(),
                 target);
        QTRY_VERIFY_WITH_TIMEOUT(!pageVm->loading() && !pageVm->busy(), 20000);
        page.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    // One clone of a lot on a lot tag moved by itself would put that lot tag in two
    // spaces: the sheet says why it cannot, and the clone stays with its lot.
    void oneCloneOfATaggedLotStaysWithItsLot()
    {
        const QJsonObject plant = firstRow(
            QStringLiteral("plants"),
            {{QStringLiteral("select"), QStringLiteral("id,location_id,premises_id,plant_lots!inner(official_uid)")},
             {QStringLiteral("lifecycle_stage"), QStringLiteral("eq.clone")},
             {QStringLiteral("official_uid"), QStringLiteral("is.null")},
             {QStringLiteral("plant_lots.official_uid"), QStringLiteral("not.is.null")},
             {QStringLiteral("location_id"), QStringLiteral("not.is.null")},
             {QStringLiteral("limit"), QStringLiteral("1")}});
        const QString plantId = plant.value(QStringLiteral("id")).toString();
        QVERIFY2(!plantId.isEmpty(), "the demo farm has clones on a lot tag");
        const QString from = plant.value(QStringLiteral("location_id")).toString();
        auto page = openPage(plantId);
        QVERIFY(page);
        WarningLog::messages().clear();

        QVERIFY(QMetaObject::invokeMethod(page.get(), "openSheet", Q_ARG(QVariant, QStringLiteral("move"))));
        auto *form = page->findChild<MovePlantsSheetModel *>();
        QVERIFY(form);
        QString target;
        for (const QVariant &row : form->property("locations").toList()) {
            const QVariantMap space = row.toMap();
            if (space.value(QStringLiteral("id")) != from &&
                space.value(QStringLiteral("premises_id")) == plant.value(QStringLiteral("premises_id")).toString() &&
                space.value(QStringLiteral("purposes")).toStringList().contains(QStringLiteral("growing")) &&
                space.value(QStringLiteral("is_active"), true).toBool())
                target = space.value(QStringLiteral("id")).toString();
        }
        QVERIFY2(!target.isEmpty(), "the clones' farm has a second growing space");
        form->setProperty("locationId", target);
        QVERIFY(form->property("canMove").toBool());
        form->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!form->property("busy").toBool(), 20000);
        QVERIFY2(form->property("errorText").toString().contains(QStringLiteral("would stay behind")),
                 qPrintable(form->property("errorText").toString()));
        WarningLog::messages().removeIf(
            [](const QString &m) { return m.contains(QStringLiteral("would stay behind")); });
        QCOMPARE(firstRow(QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("location_id")},
                                                     {QStringLiteral("id"), QStringLiteral("eq.") + plantId}})
                     .value(QStringLiteral("location_id"))
                     .toString(),
                 from);
        page.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestPlantSheets)
#include "tst_plantsheets.moc"
