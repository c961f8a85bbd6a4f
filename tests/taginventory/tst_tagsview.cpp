#include "LocalBackend.h"
#include "SignedInApp.h"
#include "TagInventory/TagsViewModel.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "shell/AppModel.h"

#include "Database.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The tag inventory screen over the demo farm with the most tags: it loads
// without a QML warning or an error line, wide and narrow, and its three sheets
// open. TL_TAGS_GRAB_DIR=folder keeps a picture of each width.
class TestTagsView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QString m_farm, m_farmName;

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        const auto farm =
            Database(m_backend.databaseUrl())
                .queryOne(
                    QStringLiteral("SELECT f.id, f.name FROM premises f JOIN tag_inventory t ON t.premises_id = f.id "
                                   "WHERE f.organization_id = $1 GROUP BY f.id ORDER BY count(*) DESC LIMIT 1"),
                    {m_app->orgId()});
        QVERIFY(farm);
        m_farm = farm->value(QStringLiteral("id")).toString();
        m_farmName = farm->value(QStringLiteral("name")).toString();
        m_warnings = std::make_unique<WarningLog>();
        m_window.show();
    }

    void cleanupTestCase()
    {
        m_warnings.reset();
        m_app.reset();
        m_backend.stop();
    }

    void showsADemoFarm_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        QTest::newRow("narrow") << 420;
    }
    void showsADemoFarm()
    {
        QFETCH(int, width);
        m_window.resize(width, 1600);
        WarningLog::messages().clear();
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/TagsView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("premisesId"), m_farm}, {QStringLiteral("farmName"), m_farmName}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(m_window.contentItem());
        item->setSize(m_window.size());
        auto *vm = object->findChild<TagsViewModel *>();
        QVERIFY(vm);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->loading() && !vm->busy(), 20000);
        QCOMPARE(vm->errorText(), QString());
        QVERIFY(vm->hasTags());
        QVERIFY(vm->plantAvailable() + vm->plantAssigned() > 0);
        QVERIFY(!vm->ranges().isEmpty());
        QTest::qWait(200);
        if (const QString dir = qEnvironmentVariable("TL_TAGS_GRAB_DIR"); !dir.isEmpty())
            m_window.grabWindow().save(dir + QStringLiteral("/tags-") + QString::number(width) +
                                       QStringLiteral(".png"));

        auto *sheets = object->findChild<QObject *>(QStringLiteral("routedSheets"));
        QVERIFY(sheets);
        for (const char *open : {"openIssue", "openRequest", "openRemove"}) {
            QVERIFY(QMetaObject::invokeMethod(item, open));
            QTest::qWait(300);
        }
        QCOMPARE(sheets->children().size(), 3);
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestTagsView)
#include "tst_tagsview.moc"
