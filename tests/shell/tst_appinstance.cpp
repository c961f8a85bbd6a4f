#include "AppInstanceChannel.h"
#include "RunningApp.h"
#include "TestMain.h"
#include "shell/AppInstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// One app per person's session: the first start listens on the session's
// socket, a second start hands its request over instead of opening a second
// window, and what arrives on the socket is taken only in its one strict form.
class TestAppInstance : public QObject
{
    Q_OBJECT
    QTemporaryDir m_runtime;
    QString socketPath() const { return m_runtime.filePath(QStringLiteral("app.socket")); }

private slots:
    void requestsAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::optional<QString>>("kind");
        QTest::newRow("a widget") << QByteArray(R"({"open":"PlantCensusWidget"})"
                                                "\n")
                                  << std::optional<QString>(QStringLiteral("PlantCensusWidget"));
        QTest::newRow("only come forward") << QByteArray(R"({"open":""})") << std::optional<QString>(QString());
        QTest::newRow("not JSON") << QByteArray("open PlantCensusWidget") << std::optional<QString>();
        QTest::newRow("an array") << QByteArray(R"(["PlantCensusWidget"])") << std::optional<QString>();
        QTest::newRow("a number") << QByteArray(R"({"open":7})") << std::optional<QString>();
        QTest::newRow("no name") << QByteArray(R"({"close":"x"})") << std::optional<QString>();
        QTest::newRow("a path") << QByteArray(R"({"open":"../../etc/passwd"})") << std::optional<QString>();
        QTest::newRow("spaces") << QByteArray(R"({"open":"Plant Census"})") << std::optional<QString>();
        QTest::newRow("65 letters") << (R"({"open":")" + QByteArray(65, 'a') + R"("})") << std::optional<QString>();
        QTest::newRow("too long a line") << (R"({"open":"a", "pad":")" + QByteArray(300, 'x') + R"("})")
                                         << std::optional<QString>();
    }
    void requestsAreReadStrictly()
    {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<QString>, kind);
        QCOMPARE(AppInstanceChannel::decodeRequest(line), kind);
    }

    void theRequestTravelsWhole()
    {
        for (const QString &kind : {QString(), QStringLiteral("HarvestSeasonWidget")})
            QCOMPARE(AppInstanceChannel::decodeRequest(AppInstanceChannel::encodeRequest(kind)), kind);
    }

    // The first start becomes the app; the next finds it taken and hands its
    // request over, which the first one answers.
    void aSecondStartReachesTheFirst()
    {
        RunningApp first(socketPath());
        QVERIFY(first.listening());
        AppInstance second(socketPath());
        QVERIFY(!second.listen());
        QVERIFY(AppInstanceChannel::sendToRunning(QStringLiteral("PlantCensusWidget"), socketPath()));
        QTRY_COMPARE(first.requests, QStringList{QStringLiteral("PlantCensusWidget")});
        QVERIFY(AppInstanceChannel::sendToRunning(QString(), socketPath()));
        QTRY_COMPARE(first.requests.size(), 2);
        QCOMPARE(first.requests.last(), QString());
    }

    // With no app running nothing answers, at once; an app that ended leaves
    // the place free for the next start, even with its socket file left over.
    void noAppMeansNoAnswer()
    {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!AppInstanceChannel::sendToRunning(QStringLiteral("PlantCensusWidget"), socketPath()));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        {
            RunningApp gone(socketPath());
        }
        QFile leftover(socketPath());
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        AppInstance next(socketPath());
        QVERIFY(next.listen());
        QVERIFY(next.isListening());
    }

    // What a stranger to the protocol sends is dropped unanswered, and the
    // app goes on answering proper requests.
    void untrustedInputIsDropped_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("garbage line") << QByteArray("\x01\x02 hello\n");
        QTest::newRow("no line end, too long") << QByteArray(4000, 'x');
        QTest::newRow("an unknown name") << QByteArray(R"({"open":"rm -rf /"})"
                                                       "\n");
    }
    void untrustedInputIsDropped()
    {
        QFETCH(QByteArray, sent);
        AppInstance app(socketPath());
        QVERIFY(app.listen());
        QSignalSpy requested(&app, &AppInstance::requested);
        QLocalSocket stranger;
        stranger.connectToServer(socketPath());
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write(sent);
        stranger.flush();
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QVERIFY(!stranger.readAll().startsWith("ok"));
        QCOMPARE(requested.size(), 0);

        QLocalSocket proper;
        proper.connectToServer(socketPath());
        QVERIFY(proper.waitForConnected(2000));
        proper.write(AppInstanceChannel::encodeRequest(QStringLiteral("DryingRoomWidget")));
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.first().first().toString(), QStringLiteral("DryingRoomWidget"));
    }

    // A caller that connects and says nothing is not waited on for ever.
    void aSilentCallerIsLetGo()
    {
        AppInstance app(socketPath());
        QVERIFY(app.listen());
        QLocalSocket silent;
        silent.connectToServer(socketPath());
        QVERIFY(silent.waitForConnected(2000));
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 5000);
    }

    // The socket is the user's own.
    void onlyTheUserMayConnect()
    {
        AppInstance app(socketPath());
        QVERIFY(app.listen());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(socketPath()) & others, QFile::Permissions());
    }
};

TL_TEST_MAIN(TestAppInstance)
#include "tst_appinstance.moc"
