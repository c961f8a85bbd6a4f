#include "AwaitTask.h"
#include "Counts/CountSessionDetailViewModel.h"
#include "Counts/PhysicalCountsViewModel.h"
#include "LocalBackend.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The demo's counts on screen: the list with both counts, and last week's
// completed count with its discrepancies, wide and narrow, without a QML warning
// or an error line. TL_COUNT_GRAB_DIR=folder keeps a picture of each.
class TestCountSessionView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;

    std::unique_ptr<QObject> show(const QString &view, const QVariantMap &properties, int width)
    {
        m_window.resize(width, 1300);
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/") + view + QStringLiteral(".qml")));
        if (!component.isReady())
            qWarning("%s", qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            item->setParentItem(m_window.contentItem());
            item->setSize(m_window.size());
        }
        return object;
    }

    void grab(const QString &name)
    {
        QTest::qWait(200);
        if (const QString dir = qEnvironmentVariable("TL_COUNT_GRAB_DIR"); !dir.isEmpty())
            m_window.grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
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

    void showsTheDemoCounts_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        QTest::newRow("narrow") << 440;
    }
    void showsTheDemoCounts()
    {
        QFETCH(int, width);
        WarningLog::messages().clear();

        std::unique_ptr<QObject> list = show(QStringLiteral("PhysicalCountsView"), {}, width);
        QVERIFY(list);
        auto *counts = list->findChild<PhysicalCountsViewModel *>();
        QVERIFY(counts);
        QTRY_VERIFY_WITH_TIMEOUT(!counts->loading() && !counts->busy(), 20000);
        QCOMPARE(counts->errorText(), QString());
        QCOMPARE(counts->sessionCount(), 2);
        QString completedId;
        QStringList statuses;
        for (const Counts::CountSession &s : counts->sessions()) {
            statuses.append(s.status);
            if (s.status == Counts::kCompleted)
                completedId = s.id;
        }
        QCOMPARE(statuses, (QStringList{"in_progress", "completed"}));
        grab(QStringLiteral("counts-list-") + QString::number(width));
        list.reset();

        std::unique_ptr<QObject> page =
            show(QStringLiteral("CountSessionDetailView"), {{QStringLiteral("sessionId"), completedId}}, width);
        QVERIFY(page);
        auto *vm = page->findChild<CountSessionDetailViewModel *>();
        QVERIFY(vm);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->loading() && !vm->busy(), 20000);
        QCOMPARE(vm->errorText(), QString());
        QCOMPARE(vm->status(), QStringLiteral("completed"));
        QCOMPARE(vm->discrepancyState(), QStringLiteral("loaded"));
        QVERIFY(vm->discrepancies().size() >= 2);
        bool settled = false;
        for (const QVariant &row : vm->discrepancyRows())
            settled = settled || row.toMap().value(QStringLiteral("settled")).toBool();
        QVERIFY(settled);
        QVERIFY(!vm->editable());
        grab(QStringLiteral("count-completed-") + QString::number(width));
        page.reset();
        QTest::qWait(0);
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestCountSessionView)
#include "tst_countsessionview.moc"
