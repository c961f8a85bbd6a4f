#include "History/HistoryViewModel.h"
#include "LocalBackend.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "shell/AppModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QtTest>

// The demo's history: the screen loads without a QML warning or an error line
// and lists entries of each kind the demo records, with an undo offered and one
// blocked. TL_HISTORY_GRAB_DIR=folder keeps a picture of it, wide and narrow.
class TestHistoryView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;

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

    void showsTheDemoHistory_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        QTest::newRow("narrow") << 420;
    }
    void showsTheDemoHistory()
    {
        QFETCH(int, width);
        m_window.resize(width, 1400);
        WarningLog::messages().clear();
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/HistoryView.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(m_window.contentItem());
        item->setSize(m_window.size());
        auto *vm = object->findChild<HistoryViewModel *>();
        QVERIFY(vm);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->loading() && vm->rows()->count() > 0, 20000);
        QCOMPARE(vm->errorText(), QString());
        QSet<QString> types;
        QSet<QString> controls;
        for (int i = 0; i < vm->rows()->count(); ++i) {
            types.insert(vm->rows()->get(i).value(QStringLiteral("type")).toString());
            controls.insert(vm->rows()->get(i).value(QStringLiteral("control")).toString());
        }
        for (const char *type : {"moved", "stage_change", "tagged", "harvested", "health_flagged", "planted"})
            QVERIFY2(types.contains(QString::fromUtf8(type)), type);
        QVERIFY(controls.contains(QStringLiteral("undo")));
        QVERIFY(controls.contains(QStringLiteral("cantUndo")));
        QTest::qWait(200);
        if (const QString dir = qEnvironmentVariable("TL_HISTORY_GRAB_DIR"); !dir.isEmpty())
            m_window.grabWindow().save(dir + QStringLiteral("/history-") + QString::number(width) +
                                       QStringLiteral(".png"));
        object.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
