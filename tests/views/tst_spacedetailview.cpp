#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "Plants/AddPlantsSheetModel.h"
#include "Plants/PhotoGallerySectionModel.h"
#include "SignedInApp.h"
#include "Spaces/SpaceDetailViewModel.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// The space page filled from the demo data: it loads without a QML warning
// and without an error line, wide and narrow. TL_SPACE_GRAB_DIR=folder keeps
// a picture of each.
class TestSpaceDetailView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;

    QString spaceId(const QString &name)
    {
        struct Row
        {
            QString id;
            static Row fromJson(const QJsonObject &o) { return {o.value(QStringLiteral("id")).toString()}; }
        };
        const auto rows = awaitTask(SupabaseClient::shared().select<Row>(
            QStringLiteral("locations"), {{QStringLiteral("select"), QStringLiteral("id")},
                                          {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_app->orgId()},
                                          {QStringLiteral("name"), QStringLiteral("eq.") + name}}));
        return rows.isEmpty() ? QString() : rows.first().id;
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
        m_app.reset();
        m_backend.stop();
    }

    void showsADemoSpace_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<int>("width");
        for (const char *space : {"Greenhouse 1", "Drying Room", "Water Tank"}) {
            QTest::addRow("%s wide", space) << QString::fromUtf8(space) << 1100;
            QTest::addRow("%s narrow", space) << QString::fromUtf8(space) << 420;
        }
    }
    void showsADemoSpace()
    {
        QFETCH(QString, space);
        QFETCH(int, width);
        const QString id = spaceId(space);
        QVERIFY(!id.isEmpty());
        m_window.resize(width, 1400);
        WarningLog::messages().clear();

        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/SpaceDetailView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("locationId"), id}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(m_window.contentItem());
        item->setSize(m_window.size());
        auto *page = object->findChild<SpaceDetailViewModel *>();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->busy(), 20000);
        QCOMPARE(page->errorText(), QString());
        QCOMPARE(page->title(), space);
        QTest::qWait(200);
        if (const QString dir = qEnvironmentVariable("TL_SPACE_GRAB_DIR"); !dir.isEmpty())
            m_window.grabWindow().save(dir + u'/' + QString(space).replace(u' ', u'-') + u'-' + QString::number(width) +
                                       QStringLiteral(".png"));
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    // The page's sheets open with the inputs they declare, filled from the space.
    void editSheetOpensWithTheSpace()
    {
        const QString id = spaceId(QStringLiteral("Greenhouse 1"));
        QVERIFY(!id.isEmpty());
        WarningLog::messages().clear();
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/SpaceDetailView.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("locationId"), id}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(object.get())->setParentItem(m_window.contentItem());
        auto *page = object->findChild<SpaceDetailViewModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->busy(), 20000);

        auto *sheets = object->findChild<QObject *>(QStringLiteral("routedSheets"));
        QVERIFY(sheets);
        QVERIFY(QMetaObject::invokeMethod(sheets, "open", Q_ARG(QVariant, QStringLiteral("EditLocationSheet")),
                                          Q_ARG(QVariant, page->editArguments()),
                                          Q_ARG(QVariant, QStringLiteral("edit"))));
        QObject *sheet = nullptr;
        for (QObject *child : sheets->children())
            if (child->property("location").isValid())
                sheet = child;
        QVERIFY(sheet);
        QVariant value = sheet->property("location");
        if (value.metaType() == QMetaType::fromType<QJSValue>())
            value = value.value<QJSValue>().toVariant();
        const QVariantMap location = value.toMap();
        QCOMPARE(location.value(QStringLiteral("id")).toString(), id);
        QCOMPARE(location.value(QStringLiteral("name")).toString(), QStringLiteral("Greenhouse 1"));
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    // The space's photos load each time the page comes back into view (a page pushed
    // over it closed, another tab shown again): a photo added meanwhile is listed.
    void photosReloadWhenThePageComesBack()
    {
        const QString id = spaceId(QStringLiteral("Greenhouse 1"));
        QVERIFY(!id.isEmpty());
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/SpaceDetailView.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("locationId"), id}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(m_window.contentItem());
        auto *page = object->findChild<SpaceDetailViewModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->busy(), 20000);
        PhotoGallerySectionModel *gallery = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((gallery = object->findChild<PhotoGallerySectionModel *>()) != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!gallery->loading(), 20000);
        const qsizetype before = gallery->photos().size();

        m_backend.database().exec(
            QStringLiteral("INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, "
                           "content_type, location_id) "
                           "SELECT organization_id, 'location', id::text, 'locations/' || id || '/later.jpg', "
                           "'later.jpg', 'image/jpeg', id FROM locations WHERE id = $1"),
            {id});
        item->setVisible(false);
        QTest::qWait(50);
        QCOMPARE(gallery->photos().size(), before);
        item->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(gallery->photos().size(), before + 1, 20000);
        object.reset();
        QTest::qWait(0);
    }

    // Cancel while Add plants is saving: the plants are made, and the page that
    // opened the sheet still shows its line and its new count.
    void addPlantsCancelledWhileSavingStillReachesThePage()
    {
        const QString id = spaceId(QStringLiteral("Greenhouse 1"));
        QVERIFY(!id.isEmpty());
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/SpaceDetailView.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("locationId"), id}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(object.get())->setParentItem(m_window.contentItem());
        auto *page = object->findChild<SpaceDetailViewModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->busy(), 20000);
        const qint64 before = page->property("plantCount").toLongLong();

        auto *sheets = object->findChild<QObject *>(QStringLiteral("routedSheets"));
        QVERIFY(sheets);
        QVERIFY(QMetaObject::invokeMethod(sheets, "open", Q_ARG(QVariant, QStringLiteral("AddPlantsSheet")),
                                          Q_ARG(QVariant, page->addPlantsArguments()),
                                          Q_ARG(QVariant, QStringLiteral("addPlants"))));
        auto *form = sheets->findChild<AddPlantsSheetModel *>();
        QVERIFY(form);
        QPointer<QObject> sheet;
        for (QObject *child : sheets->children())
            if (child->metaObject()->indexOfSignal("created(int)") >= 0)
                sheet = child;
        QVERIFY(sheet);
        form->setStage(QStringLiteral("vegetative"));
        form->setQuantityText(QStringLiteral("3"));
        QTRY_VERIFY(form->canSubmit());
        form->submit();
        QVERIFY(form->busy());
        QVERIFY(sheet->property("working").toBool());
        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));

        QTRY_VERIFY_WITH_TIMEOUT(page->flash().contains(QStringLiteral("3")), 20000);
        if (page->property("plantCount").isValid())
            QTRY_COMPARE_WITH_TIMEOUT(page->property("plantCount").toLongLong(), before + 3, 20000);
        QTRY_VERIFY(!sheet);
        object.reset();
        QTest::qWait(0);
    }
};

TL_TEST_MAIN(TestSpaceDetailView)
#include "tst_spacedetailview.moc"
