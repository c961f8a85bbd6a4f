#include "ApiError.h"
#include "Cluster.h"
#include "EngineFixture.h"
#include "RunLimit.h"
#include "TestMain.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include <csignal>
#include <list>
#include <thread>

using namespace Fixture;

namespace {

// --- HTTP/2 frames, written by hand so a test can misbehave as a client would ---

QByteArray h2Frame(quint8 type, quint8 flags, quint32 stream, const QByteArray &payload)
{
    QByteArray f;
    const auto length = quint32(payload.size());
    f.append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    f.append(char(type)).append(char(flags));
    f.append(char((stream >> 24) & 0x7f)).append(char(stream >> 16)).append(char(stream >> 8)).append(char(stream));
    return f + payload;
}

// An HPACK integer with a prefix of `bits` bits, the first byte carrying `high`.
QByteArray hpackInteger(quint32 value, int bits, quint8 high)
{
    const quint32 limit = (1u << bits) - 1;
    QByteArray out;
    if (value < limit) {
        out.append(char(high | value));
        return out;
    }
    out.append(char(high | limit));
    value -= limit;
    while (value >= 128) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
    return out;
}

QByteArray hpackString(const QByteArray &text)
{
    return hpackInteger(quint32(text.size()), 7, 0) + text;
}

// GET `path` over http with the API key and a bearer, as one header block.
QByteArray h2GetHeaders(const QByteArray &path, const QByteArray &apiKey, const QByteArray &bearer)
{
    QByteArray block;
    block.append(char(0x82));                                     // :method GET
    block.append(char(0x86));                                     // :scheme http
    block += hpackInteger(4, 4, 0x00) + hpackString(path);        // :path, literal value
    block += hpackInteger(1, 4, 0x00) + hpackString("localhost"); // :authority
    block += char(0x00) + hpackString("apikey") + hpackString(apiKey);
    block += char(0x00) + hpackString("authorization") + hpackString("Bearer " + bearer);
    return block;
}

const QByteArray kPreface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
constexpr quint8 kHeaders = 1, kRstStream = 3, kSettings = 4, kGoAway = 7;
constexpr quint8 kEndStream = 0x1, kEndHeaders = 0x4;

// A page of printed lines, which the reader takes a moment to read by OCR.
QByteArray printedPagePng()
{
    QImage page(1400, 1800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    int y = 150;
    for (const char *line : {"CULTIVATION LICENSE", "License Number: CCL21-0007777", "Issue Date: 2026-02-01",
                             "Expiration Date: 2027-01-31", "Issued by: Department of Cannabis Control"}) {
        painter.drawText(120, y, QString::fromLatin1(line));
        y += 80;
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return png;
}

} // namespace

// The gateway under load and faults: heavy functions that cannot take the pool
// from everyone else, connections that misbehave over either protocol, a
// database that ends its sessions or dies, and guesses at one account spread
// over many addresses.
class TestGatewayLoad : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;

    std::unique_ptr<QTcpSocket> connectTo() const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(m_backend.url()).port()));
        return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
    }

    // Every HTTP/1.1 answer (head and Content-Length body) that comes within `ms`.
    static QList<QByteArray> readAnswers(QTcpSocket &socket, int expected, int ms)
    {
        QList<QByteArray> answers;
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            for (;;) {
                const qsizetype end = data.indexOf("\r\n\r\n");
                if (end < 0)
                    break;
                qsizetype length = 0;
                for (const QByteArray &line : data.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (data.size() < end + 4 + length)
                    break;
                answers.append(data.left(end + 4 + length));
                data.remove(0, end + 4 + length);
            }
            if (answers.size() >= expected && timer.elapsed() > 300)
                break; // and nothing more came meanwhile
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
                continue;
            data += socket.readAll();
        }
        return answers;
    }

    QByteArray key() const { return m_backend.publishableKey().toUtf8(); }

    // Reads HTTP/2 frames until one of `type` on `stream` (or a GOAWAY, or the end
    // of the connection) comes; its type, or 0 when none came within `ms`.
    static quint8 awaitFrame(QTcpSocket &socket, quint8 type, quint32 stream, int ms)
    {
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            while (data.size() >= 9) {
                const quint32 length = (quint8(data[0]) << 16) | (quint8(data[1]) << 8) | quint8(data[2]);
                if (quint32(data.size()) < 9 + length)
                    break;
                const quint8 t = quint8(data[3]);
                const quint32 id = ((quint8(data[5]) & 0x7f) << 24) | (quint8(data[6]) << 16) | (quint8(data[7]) << 8) |
                                   quint8(data[8]);
                data.remove(0, 9 + length);
                if ((t == type && id == stream) || t == kGoAway)
                    return t;
            }
            if (socket.state() != QAbstractSocket::ConnectedState)
                return kGoAway;
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50))
                continue;
            data += socket.readAll();
        }
        return 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend, {QStringLiteral("--request-timeout"), QStringLiteral("2")}));
    }

    void runLimitBoundsEachPersonAndEveryone()
    {
        RunLimit limit(2, 3, 5);
        std::list<RunLimit::Slot> held;
        held.push_back(limit.enter(QStringLiteral("ana")));
        held.push_back(limit.enter(QStringLiteral("ana")));
        // Ana's third run is refused with a time to come back; Ben may still run.
        try {
            limit.enter(QStringLiteral("ana"));
            QFAIL("a third run at once was let in");
        } catch (const ApiError &e) {
            QCOMPARE(e.status(), 429);
            QCOMPARE(e.retryAfter(), 5);
        }
        held.push_back(limit.enter(QStringLiteral("ben")));
        // Three in all: nobody else runs until one ends.
        QVERIFY_THROWS_EXCEPTION(ApiError, limit.enter(QStringLiteral("cy")));
        QCOMPARE(limit.running(), 3);
        held.pop_front();
        QCOMPARE(limit.running(QStringLiteral("ana")), 1);
        held.push_back(limit.enter(QStringLiteral("cy")));
        held.clear();
        QCOMPARE(limit.running(), 0);
    }

    void heavyRunsAreBoundedAndLeaveSignInFree()
    {
        // One person sends many document readings at once: past the bound each is
        // refused at once with a time to come back, nothing answers 503, and
        // another organization signs in and reads meanwhile without waiting.
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        const QString path = QStringLiteral("org/%1/certificates/burst.png").arg(kOrgA);
        const QByteArray png = printedPagePng();
        QCOMPARE(alice
                     ->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, png,
                            {{"Content-Type", "image/png"}})
                     .status,
                 200);
        const HttpReply row = alice->postJson(QStringLiteral("/rest/v1/attachments"),
                                              QJsonArray{QJsonObject{{"organization_id", kOrgA},
                                                                     {"entity_type", "certificate"},
                                                                     {"entity_id", "E9"},
                                                                     {"storage_path", path},
                                                                     {"file_name", "burst.png"},
                                                                     {"content_type", "image/png"},
                                                                     {"size_bytes", png.size()},
                                                                     {"uploaded_by", kAlice}}},
                                              {{"Prefer", "return=representation"}});
        QCOMPARE(row.status, 201);
        const std::string body =
            QJsonDocument(QJsonObject{{"attachment_id", row.json().toArray().first().toObject().value("id")}})
                .toJson(QJsonDocument::Compact)
                .toStdString();
        const std::string bearer = "Bearer " + alice->bearer().toStdString();
        const std::string apiKey = key().toStdString();
        const int port = QUrl(m_backend.url()).port();

        constexpr int kCalls = 20;
        std::vector<int> statuses(kCalls, 0);
        std::vector<std::string> retryAfter(kCalls);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCalls; ++i)
            callers.emplace_back([&, i] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(120);
                const auto reply =
                    client.Post("/functions/v1/extract-document", {{"apikey", apiKey}, {"Authorization", bearer}}, body,
                                "application/json");
                if (reply) {
                    statuses[i] = reply->status;
                    retryAfter[i] = reply->get_header_value("Retry-After");
                }
            });
        // While they run: Carol of the other organization signs in and reads.
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QVERIFY(!carol->bearer().isEmpty());
        QCOMPARE(carol->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
        const qint64 elapsed = timer.elapsed();
        for (std::thread &t : callers)
            t.join();

        int answered = 0;
        int refused = 0;
        for (int i = 0; i < kCalls; ++i) {
            if (statuses[i] == 200) {
                ++answered;
            } else {
                QCOMPARE(statuses[i], 429);
                QVERIFY(std::atoi(retryAfter[i].c_str()) > 0);
                ++refused;
            }
        }
        QVERIFY(answered >= 1);
        QVERIFY2(answered <= kCalls / 2, qPrintable(QString::number(answered)));
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    }

    void requestsFollowingOnAConnectionAreEachAnswered_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("firstStatus");
        const QByteArray smuggled = "GET /tiles/99/0/0.png HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("pipelined reads") << QByteArray("GET /tiles/0/0/0.png HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
        // A body the gateway answered without reading (a missing key) is not
        // taken for a request of its own.
        QTest::newRow("unread body") << "POST /rest/v1/plants HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                            QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled
                                     << 401;
    }

    void requestsFollowingOnAConnectionAreEachAnswered()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, firstStatus);
        auto socket = connectTo();
        QVERIFY(socket);
        const QByteArray second = "GET /tiles/1/0/0.png HTTP/1.1\r\nHost: x\r\n\r\n";
        socket->write(first + second + second);
        const QList<QByteArray> answers = readAnswers(*socket, 3, 5000);
        QCOMPARE(answers.size(), 3);
        QVERIFY2(answers.at(0).startsWith("HTTP/1.1 " + QByteArray::number(firstStatus)), answers.at(0).left(60));
        QVERIFY2(answers.at(1).startsWith("HTTP/1.1 200"), answers.at(1).left(60));
        QVERIFY2(answers.at(2).startsWith("HTTP/1.1 200"), answers.at(2).left(60));
    }

    void smallBodyWaitingForLeaveIsTakenAtOnce()
    {
        auto socket = connectTo();
        QVERIFY(socket);
        const QByteArray body = R"({"q":"x"})";
        QElapsedTimer timer;
        timer.start();
        socket->write("POST /rest/v1/plants HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Expect: 100-continue\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        QByteArray got;
        while (!got.contains("\r\n\r\n") && timer.elapsed() < 3000)
            if (socket->waitForReadyRead(50))
                got += socket->readAll();
        QVERIFY2(got.startsWith("HTTP/1.1 100"), got.constData());
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        socket->write(body);
        const QList<QByteArray> answers = readAnswers(*socket, 1, 3000);
        QCOMPARE(answers.size(), 1);
        QVERIFY2(answers.first().startsWith("HTTP/1.1 401"), answers.first().left(60));
    }

    void largeBodyWaitingForLeaveIsAskedForByItsWorker()
    {
        // A body too large for the reader to hold is read by the worker, which gives the
        // leave itself; the leave must reach the client before the worker waits for the body.
        // The request is one the gateway accepts by its head (key, caller, length): one
        // without a caller is refused before its body is read.
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        QVERIFY(!alice->bearer().isEmpty());
        auto socket = connectTo();
        QVERIFY(socket);
        const QByteArray body = "[" + QByteArray(20 * 1024, ' ') + "]";
        QElapsedTimer timer;
        timer.start();
        socket->write("POST /rest/v1/plants HTTP/1.1\r\nHost: x\r\napikey: " + key() + "\r\nAuthorization: Bearer " +
                      alice->bearer().toUtf8() +
                      "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        QByteArray got;
        while (!got.contains("\r\n\r\n") && timer.elapsed() < 3000)
            if (socket->waitForReadyRead(50))
                got += socket->readAll();
        QVERIFY2(got == "HTTP/1.1 100 Continue\r\n\r\n", got.constData());
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        socket->write(body);
        const QList<QByteArray> answers = readAnswers(*socket, 1, 3000);
        QCOMPARE(answers.size(), 1);
        // Read and written: an empty list adds no rows.
        QVERIFY2(answers.first().startsWith("HTTP/1.1 201"), answers.first().left(60));
    }

    void resetStreamsDoNotHoldOthersUp()
    {
        // A client that opens streams for expensive reads and resets each at once:
        // the work it queued is dropped, and an unrelated request is answered promptly.
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        auto socket = connectTo();
        QVERIFY(socket);
        const QByteArray headers = h2GetHeaders("/rest/v1/plants?select=*,premises(*)&order=internal_code.desc", key(),
                                                carol->bearer().toUtf8());
        QByteArray flood = kPreface + h2Frame(kSettings, 0, 0, {});
        for (quint32 i = 0; i < 1500; ++i) {
            const quint32 stream = 1 + 2 * i;
            flood += h2Frame(kHeaders, kEndStream | kEndHeaders, stream, headers);
            flood += h2Frame(kRstStream, 0, stream, QByteArray::fromHex("00000008")); // CANCEL
        }
        socket->write(flood);
        QVERIFY(socket->waitForBytesWritten(5000));
        while (socket->bytesToWrite() > 0)
            QVERIFY(socket->waitForBytesWritten(5000));
        QTest::qWait(300);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(alice->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void answersAClientNeverTakesAreLetGo()
    {
        // The client shuts every stream's window, then asks for a large answer: the
        // answer waits no longer than a request may take to arrive (2 s here).
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        auto socket = connectTo();
        QVERIFY(socket);
        const QByteArray shutWindow = QByteArray::fromHex("000400000000"); // INITIAL_WINDOW_SIZE 0
        socket->write(kPreface + h2Frame(kSettings, 0, 0, shutWindow) +
                      h2Frame(kHeaders, kEndStream | kEndHeaders, 1,
                              h2GetHeaders("/rest/v1/plants?select=*&limit=200", key(), carol->bearer().toUtf8())));
        QVERIFY(socket->waitForBytesWritten(5000));
        // The answer's head comes; its body cannot.
        QCOMPARE(awaitFrame(*socket, kHeaders, 1, 15000), kHeaders);
        QElapsedTimer timer;
        timer.start();
        const quint8 got = awaitFrame(*socket, kRstStream, 1, 8000);
        QVERIFY2(got == kRstStream || got == kGoAway, qPrintable(QString::number(got)));
        QVERIFY2(timer.elapsed() < 4500, qPrintable(QString::number(timer.elapsed())));
    }

    void sessionsTheDatabaseEndedAreReplaced()
    {
        // The database ends every session of the gateway (as a restart does): the
        // requests that follow are answered, not refused with the dead sessions' errors.
        auto alice = signedIn(m_backend, QStringLiteral("alice"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(alice->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
        admin(m_backend)->scalar(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                                "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        QTest::qWait(100);
        for (int i = 0; i < 20; ++i) {
            const HttpReply reply = alice->get(QStringLiteral("/rest/v1/premises?select=id"));
            QVERIFY2(reply.status == 200, reply.body.constData());
        }
        QVERIFY(!signedIn(m_backend, QStringLiteral("bob"))->bearer().isEmpty());
    }

    void killedDatabaseServerIsRestarted()
    {
        QTemporaryDir dir;
        Cluster::Options options;
        options.durable = false;
        options.maxConnections = 20;
        Cluster cluster(dir.filePath(QStringLiteral("postgres")), options);
        cluster.start();
        const pid_t first = cluster.serverPid();
        QVERIFY(first > 0);
        QVERIFY(::kill(first, SIGKILL) == 0);
        // Reaped and started again: a new server answers, and the old one is no zombie.
        QTRY_VERIFY_WITH_TIMEOUT(cluster.restarts() == 1 && cluster.serverPid() > 0 && cluster.serverPid() != first,
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                try {
                    return Database(cluster.conninfo(QStringLiteral("postgres"), Cluster::superuser()))
                               .scalar(QStringLiteral("SELECT 1"))
                               .toInt() == 1;
                } catch (const std::exception &) {
                    return false;
                }
            }(),
            30000);
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(first)));
        cluster.stop();
        QVERIFY(!cluster.isRunning());
    }
};

TL_TEST_MAIN(TestGatewayLoad)
#include "tst_gatewayload.moc"
