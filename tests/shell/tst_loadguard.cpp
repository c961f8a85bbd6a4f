// Newest load wins: tickets go stale when a newer load starts, when the scope
// they were taken under changes, and when their owner is gone.
#include "TestMain.h"
#include "shell/LoadGuard.h"

#include <QTest>

#include <memory>

class LoadGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void newerLoadOvertakesOlder()
    {
        LoadGuard guard;
        const LoadGuard::Ticket first = guard.begin();
        const LoadGuard::Ticket firstPageTwo = guard.join();
        QVERIFY(first && firstPageTwo);
        const LoadGuard::Ticket second = guard.begin();
        QVERIFY(!first);
        QVERIFY(!firstPageTwo);
        QVERIFY(second);
        guard.drop();
        QVERIFY(!second);
        QVERIFY(!LoadGuard::Ticket());
    }

    void scopeChangeMakesTicketsStale()
    {
        QString stage = QStringLiteral("vegetative");
        LoadGuard guard([&stage] { return stage; });
        const LoadGuard::Ticket load = guard.begin();
        const LoadGuard::Ticket nextPage = guard.join();
        const LoadGuard::Ticket selection = guard.watchScope();
        stage = QStringLiteral("flowering"); // the filter moved before any new load started
        QVERIFY(!load);
        QVERIFY(!nextPage);
        QVERIFY(!selection);
        stage = QStringLiteral("vegetative");
        QVERIFY(load);
        QVERIFY(selection);
        // A reload of the same scope overtakes loads, not work beside them.
        guard.begin();
        QVERIFY(!load);
        QVERIFY(selection);
    }

    void ownerGoneMakesTicketsStale()
    {
        auto guard = std::make_unique<LoadGuard>();
        const LoadGuard::Ticket load = guard->begin();
        const LoadGuard::Ticket selection = guard->watchScope();
        QVERIFY(load && selection);
        guard.reset();
        QVERIFY(!load);
        QVERIFY(!selection);
    }
};

TL_TEST_MAIN(LoadGuardTest)
#include "tst_loadguard.moc"
