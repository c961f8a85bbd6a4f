#include "AwaitTask.h"
#include "Components/AppearanceSetting.h"
#include "LocalBackend.h"
#include "WarningLog.h"
#include "Plants/PlantLotViewModel.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>


// The lot page filled from the demo data: a flowering lot and a lot-tagged one
// load without a QML warning and without an error line, wide and narrow, light
// and dark. TL_LOT_GRAB_DIR=folder keeps a picture of each.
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
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY(m_backend.start());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        const auto owner = m_backend.credentials().value(0);
        awaitTask(m_app->signInAsync(owner.email, owner.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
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
            QTest::addRow("%s narrow dark", stage) << QString::fromUtf8(stage) << 420 << true;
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
        m_window.resize(width, 1100);
        WarningLog::messages().clear();

        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/PlantLotView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("batch"), lot},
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
        if (const QString dir = qEnvironmentVariable("TL_LOT_GRAB_DIR"); !dir.isEmpty())
            m_window.grabWindow().save(dir + u'/' + stage + u'-' + QString::number(width) +
                                       (dark ? QStringLiteral("-dark") : QString()) + QStringLiteral(".png"));
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestPlantLotView)
#include "tst_plantlotview.moc"
