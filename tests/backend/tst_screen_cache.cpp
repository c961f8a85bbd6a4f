// The per-screen cache: memory first, one file per key, silent failures, saves
// encoded in the background, and a clear that no earlier save or write can outlive.
#include "TestMain.h"
#include "backend/ScreenCache.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTest>

#include <limits>

namespace {

struct Farm
{
    QString id;
    double acres = 0;

    QJsonObject toJson() const { return {{QStringLiteral("id"), id}, {QStringLiteral("acres"), acres}}; }
    static Farm fromJson(const QJsonObject &o)
    {
        return {Decode::string(o, QStringLiteral("id")), Decode::number(o, QStringLiteral("acres"))};
    }
};

struct Other
{
    int count = 0;
    QJsonObject toJson() const { return {{QStringLiteral("count"), count}}; }
    static Other fromJson(const QJsonObject &o) { return {Decode::integer(o, QStringLiteral("count"))}; }
};

QString filePath(const QString &key)
{
    return ScreenCache::directory() + u'/' + ScreenCache::fileName(key);
}

} // namespace

class ScreenCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        ScreenCache::clearAll();
        ScreenCache::waitForBackgroundWork();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << ""
                               << "cbf29ce484222325.json";
        QTest::newRow("a") << "a"
                           << "af63dc4c8601ec8c.json";
        QTest::newRow("farms key") << "farms|u1|o1"
                                   << "9f6dffd239d01d88.json";
        QTest::newRow("leading zero dropped") << "k0"
                                              << "8be0e07b562230e.json";
    }
    void fileNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(ScreenCache::fileName(key), name);
    }

    void saveThenLoad()
    {
        QCOMPARE(ScreenCache::load<QList<Farm>>(QStringLiteral("farms"), QStringLiteral("u1|o1")).has_value(), false);
        ScreenCache::save(QList<Farm>{{QStringLiteral("f1"), 2.5}, {QStringLiteral("f2"), 0}}, QStringLiteral("farms"),
                          QStringLiteral("u1|o1"));
        const auto farms = ScreenCache::load<QList<Farm>>(QStringLiteral("farms"), QStringLiteral("u1|o1"));
        QVERIFY(farms);
        QCOMPARE(farms->size(), 2);
        QCOMPARE(farms->at(0).acres, 2.5);

        // Another type under the same key finds nothing and harms nothing.
        QVERIFY(!ScreenCache::load<Other>(QStringLiteral("farms"), QStringLiteral("u1|o1")));
        QVERIFY(ScreenCache::load<QList<Farm>>(QStringLiteral("farms"), QStringLiteral("u1|o1")));

        ScreenCache::waitForBackgroundWork();
        QFile file(filePath(QStringLiteral("farms|u1|o1")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"([{"acres":2.5,"id":"f1"},{"acres":0,"id":"f2"}])"));
    }

    void scopesAreSeparateKeysAndFiles()
    {
        ScreenCache::save(Other{1}, QStringLiteral("overview"), QStringLiteral("u1|o1|all"));
        ScreenCache::save(Other{2}, QStringLiteral("overview"), QStringLiteral("u1|o1|farm-9"));
        QCOMPARE(ScreenCache::load<Other>(QStringLiteral("overview"), QStringLiteral("u1|o1|all"))->count, 1);
        QCOMPARE(ScreenCache::load<Other>(QStringLiteral("overview"), QStringLiteral("u1|o1|farm-9"))->count, 2);
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(QDir(ScreenCache::directory()).entryList(QDir::Files).size(), 2);
    }

    void aFileFromAnEarlierRunIsRead()
    {
        const QString key = QStringLiteral("certificates|u7|o7|all");
        QDir().mkpath(ScreenCache::directory());
        QFile file(filePath(key));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"count":7})");
        file.close();
        QCOMPARE(ScreenCache::load<Other>(QStringLiteral("certificates"), QStringLiteral("u7|o7|all"))->count, 7);
    }

    void anUnreadableFileFindsNothingAndStays()
    {
        const QString key = QStringLiteral("harvests|u1|o1|all");
        QDir().mkpath(ScreenCache::directory());
        QFile file(filePath(key));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        QVERIFY(!ScreenCache::load<Other>(QStringLiteral("harvests"), QStringLiteral("u1|o1|all")));
        QVERIFY(QFile::exists(filePath(key)));
    }

    void aValueThatCannotBeEncodedStoresNothing()
    {
        ScreenCache::save(Farm{QStringLiteral("f1"), 1}, QStringLiteral("tags"), QStringLiteral("u|o|f"));
        ScreenCache::save(Farm{QStringLiteral("f1"), std::numeric_limits<double>::quiet_NaN()}, QStringLiteral("tags"),
                          QStringLiteral("u|o|f"));
        ScreenCache::save(Farm{QStringLiteral("f1"), std::numeric_limits<double>::infinity()}, QStringLiteral("tags"),
                          QStringLiteral("u|o|f"));
        QCOMPARE(ScreenCache::load<Farm>(QStringLiteral("tags"), QStringLiteral("u|o|f"))->acres, 1.0);
        ScreenCache::waitForBackgroundWork();
        QFile file(filePath(QStringLiteral("tags|u|o|f")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"acres":1,"id":"f1"})"));
    }

    void clearAllLeavesNoEarlierWriteBehind()
    {
        for (int i = 0; i < 50; ++i)
            ScreenCache::save(Other{i}, QStringLiteral("queue.open"), QStringLiteral("u1|o1|farm-%1").arg(i));
        ScreenCache::clearAll();
        for (int i = 0; i < 50; ++i)
            ScreenCache::save(Other{i}, QStringLiteral("queue.closed"), QStringLiteral("u1|o1|farm-%1").arg(i));
        ScreenCache::waitForBackgroundWork();
        ScreenCache::clearAll();
        // Read at once, as the next user's first screen does: no earlier file answers.
        for (int i = 0; i < 50; ++i) {
            QVERIFY(!ScreenCache::load<Other>(QStringLiteral("queue.open"), QStringLiteral("u1|o1|farm-%1").arg(i)));
            QVERIFY(!ScreenCache::load<Other>(QStringLiteral("queue.closed"), QStringLiteral("u1|o1|farm-%1").arg(i)));
        }
        ScreenCache::waitForBackgroundWork();
        QVERIFY(QDir(ScreenCache::directory()).exists());
        QCOMPARE(QDir(ScreenCache::directory()).entryList(QDir::Files), QStringList());
    }

    // A save encoded behind the caller lands in memory and file in the order the saves
    // were made, never over a later plain save, and a clear that follows removes it
    // as it removes any other entry (the previous user's screen must not come back).
    void backgroundSavesKeepTheirOrderAndAreCleared()
    {
        const QString scope = QStringLiteral("u1|o1|f1");
        ScreenCache::saveInBackground(Farm{QStringLiteral("first"), 1}, QStringLiteral("tags"), scope);
        ScreenCache::saveInBackground(Farm{QStringLiteral("second"), 2}, QStringLiteral("tags"), scope);
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(ScreenCache::load<Farm>(QStringLiteral("tags"), scope)->id, QStringLiteral("second"));
        QFile file(filePath(QStringLiteral("tags|") + scope));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"acres":2,"id":"second"})"));
        file.close();

        // What cannot be encoded stores nothing, as with a plain save.
        ScreenCache::saveInBackground(Farm{QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()},
                                      QStringLiteral("tags"), scope);
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(ScreenCache::load<Farm>(QStringLiteral("tags"), scope)->id, QStringLiteral("second"));

        for (int i = 0; i < 20; ++i)
            ScreenCache::saveInBackground(Other{i}, QStringLiteral("tags"), QStringLiteral("u1|o1|farm-%1").arg(i));
        ScreenCache::clearAll();
        for (int i = 0; i < 20; ++i)
            QVERIFY(!ScreenCache::load<Other>(QStringLiteral("tags"), QStringLiteral("u1|o1|farm-%1").arg(i)));
        QVERIFY(!ScreenCache::load<Farm>(QStringLiteral("tags"), scope));
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(QDir(ScreenCache::directory()).entryList(QDir::Files), QStringList());
    }

    // A background save still encoding when a newer save of the same key is stored
    // must not put its older value back, in memory or in the file; also when the
    // newer entry has meanwhile left memory for the size limit.
    void aLateBackgroundSaveDoesNotGoBackInTime_data()
    {
        QTest::addColumn<bool>("newerLeavesMemory");
        QTest::newRow("newer in memory") << false;
        QTest::newRow("newer pushed out of memory") << true;
    }
    void aLateBackgroundSaveDoesNotGoBackInTime()
    {
        QFETCH(bool, newerLeavesMemory);
        const QString scope = QStringLiteral("u1|o1|f1");
        QSemaphore started;
        QSemaphore release;
        ScreenCache::saveJsonInBackground(
            [&] {
                started.release();
                release.acquire();
                return Farm{QStringLiteral("older"), 1}.toJson();
            },
            QStringLiteral("tags"), scope);
        started.acquire(); // the older save is encoding now
        ScreenCache::save(Farm{QStringLiteral("newer"), 2}, QStringLiteral("tags"), scope);
        if (newerLeavesMemory) {
            for (int i = 0; i < 70; ++i)
                ScreenCache::save(Other{i}, QStringLiteral("documents"), QString::number(i));
        }
        release.release();
        ScreenCache::waitForBackgroundWork();

        QCOMPARE(ScreenCache::load<Farm>(QStringLiteral("tags"), scope)->id, QStringLiteral("newer"));
        QFile file(filePath(QStringLiteral("tags|") + scope));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"acres":2,"id":"newer"})"));

        // A save asked for after the newer one is newer still and is stored.
        ScreenCache::saveInBackground(Farm{QStringLiteral("newest"), 3}, QStringLiteral("tags"), scope);
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(ScreenCache::load<Farm>(QStringLiteral("tags"), scope)->id, QStringLiteral("newest"));
    }

    void memoryKeepsAtMostSixtyFourEntriesButFilesRemain()
    {
        for (int i = 0; i < 80; ++i)
            ScreenCache::save(Other{i}, QStringLiteral("documents"), QString::number(i));
        ScreenCache::waitForBackgroundWork();
        for (int i = 0; i < 80; ++i)
            QCOMPARE(ScreenCache::load<Other>(QStringLiteral("documents"), QString::number(i))->count, i);
    }
};

TL_TEST_GUILESS_MAIN(ScreenCacheTest)
#include "tst_screen_cache.moc"
