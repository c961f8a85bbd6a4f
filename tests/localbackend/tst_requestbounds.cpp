#include "AddressSanitizer.h"
#include "ClientAddress.h"
#include "EngineFixture.h"
#include "RequestBudget.h"
#include "TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifdef TL_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

using namespace Fixture;

namespace {

// Bytes the process holds allocated now.
size_t allocatedBytes()
{
#ifdef TL_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace

// What one request, one person and every request together may make the
// gateway hold and wait for, judged before a body is read; how a request's
// head is read (repeated and long fields, ranges, lengths); and stored files
// that follow their rows' commit.
class TestRequestBounds : public QObject
{
    Q_OBJECT
    LocalBackend m_backend;
    std::unique_ptr<HttpClient> m_alice;

    quint16 port() const { return quint16(QUrl(m_backend.url()).port()); }
    QByteArray key() const { return m_backend.publishableKey().toUtf8(); }
    QByteArray bearer(const QString &who) const { return signedIn(m_backend, who)->bearer().toUtf8(); }

    // Sends `bytes` and reads what comes back within `waitMs` (or until the gateway closes).
    QByteArray exchange(const QByteArray &bytes, int waitMs = 10000)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port());
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < waitMs &&
               socket.waitForReadyRead(int(std::max<qint64>(1, waitMs - clock.elapsed()))))
            answer += socket.readAll();
        return answer + socket.readAll();
    }
    static int statusOf(const QByteArray &answer)
    {
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
    }
    static QByteArray bodyOf(const QByteArray &answer)
    {
        const qsizetype end = answer.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : answer.mid(end + 4);
    }

    QString storedFile(const QString &bucket, const QString &path) const
    {
        return m_backend.dataDir() + QStringLiteral("/storage/") + bucket + QLatin1Char('/') + path;
    }
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend, {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")}));
        m_alice = signedIn(m_backend, QStringLiteral("alice"));
    }

    // --- bodies judged by their head -------------------------------------------------------------

    // Only the head is sent: each refusal comes at once, without the body the
    // head announces ever being waited for, let alone read.
    void largeBodiesAreRefusedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("who"); // empty: the publishable key only
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        const qint64 mb60 = 60LL * 1024 * 1024;
        QTest::newRow("procedure call as a viewer")
            << QByteArray("/rest/v1/rpc/send_org_notice") << "bob" << mb60 << 413;
        QTest::newRow("procedure call with the key only")
            << QByteArray("/rest/v1/rpc/send_org_notice") << "" << mb60 << 401;
        QTest::newRow("row insert") << QByteArray("/rest/v1/cultivars") << "alice" << mb60 << 413;
        QTest::newRow("row insert past its own limit")
            << QByteArray("/rest/v1/cultivars") << "alice" << qint64(RequestBudget::kRowsBody + 1) << 413;
        QTest::newRow("function call") << QByteArray("/functions/v1/plant-diagnosis") << "alice" << mb60 << 413;
        QTest::newRow("upload with the key only")
            << QByteArray("/storage/v1/object/documents/org/x/a.pdf") << "" << qint64(10 * 1024 * 1024) << 401;
        QTest::newRow("upload past its limit") << QByteArray("/storage/v1/object/documents/org/x/a.pdf") << "alice"
                                               << qint64(RequestBudget::kUploadBody + 1) << 413;
        QTest::newRow("sign-in") << QByteArray("/auth/v1/token?grant_type=password") << "" << qint64(1024 * 1024)
                                 << 413;
        QTest::newRow("large call of a procedure that does not exist")
            << QByteArray("/rest/v1/rpc/no_such_procedure") << "alice" << qint64(1024 * 1024) << 404;
        QTest::newRow("large insert into a table that does not exist")
            << QByteArray("/rest/v1/no_such_table") << "alice" << qint64(1024 * 1024) << 404;
    }
    void largeBodiesAreRefusedBeforeTheyAreRead()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, who);
        QFETCH(qint64, length);
        QFETCH(int, status);
        QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key() +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(length) +
                          "\r\n";
        if (!who.isEmpty())
            head += "Authorization: Bearer " + bearer(who) + "\r\n";
        QElapsedTimer clock;
        clock.start();
        const QByteArray answer = exchange(head + "\r\n" + QByteArray(4096, ' '), 8000);
        QVERIFY2(statusOf(answer) == status, answer.left(300).constData());
        QVERIFY2(clock.elapsed() < 6000, QByteArray::number(clock.elapsed()).constData());
        if (status == 413)
            QVERIFY2(bodyOf(answer).contains("at most"), answer.constData());
    }

    // A body of unknown length is taken only where it goes to disk.
    void aChunkedBodyNeedsALengthOutsideUploads()
    {
        const QByteArray answer =
            exchange("POST /rest/v1/rpc/send_org_notice HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key() +
                     "\r\nAuthorization: Bearer " + bearer(QStringLiteral("alice")) +
                     "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
        QCOMPARE(statusOf(answer), 411);
    }

    // A client still sending the body of a refused request reads the refusal,
    // not a reset connection.
    void aRefusedSenderReadsItsAnswer()
    {
        const QByteArray head =
            "POST /rest/v1/cultivars HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key() + "\r\nAuthorization: Bearer " +
            bearer(QStringLiteral("alice")) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(8 * 1024 * 1024) + "\r\n\r\n";
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(sock >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::send(sock, head.constData(), size_t(head.size()), MSG_NOSIGNAL), ssize_t(head.size()));
        const QByteArray chunk(64 * 1024, ' ');
        for (int i = 0; i < 128; ++i)
            if (::send(sock, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) < 0)
                break;
        char answer[64] = {};
        const ssize_t n = ::recv(sock, answer, sizeof answer - 1, 0);
        ::close(sock);
        QVERIFY2(n > 12 && QByteArray(answer).startsWith("HTTP/1.1 413"), answer);
    }

    // The shares of one person and of every request together.
    void theBudgetBoundsPeopleAndBytes()
    {
        RequestBudget budget(1000, 3);
        std::mutex mutex;
        std::condition_variable changed;
        bool release = false;
        int admitted = 0;
        QList<int> refusals;
        QList<int> retryAfter;
        // Each request holds its share on the thread that serves it, until it ends.
        auto serve = [&](const QString &person, size_t bytes) {
            std::optional<ApiError> refused = budget.admit(person, bytes);
            {
                std::lock_guard lock(mutex);
                if (refused) {
                    refusals.append(refused->status());
                    retryAfter.append(refused->retryAfter());
                } else {
                    ++admitted;
                }
            }
            changed.notify_all();
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return release; });
            lock.unlock();
            RequestBudget::finishRequest();
        };
        std::vector<std::thread> threads;
        auto waitFor = [&](int answered) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(5),
                                    [&] { return admitted + refusals.size() == answered; });
        };
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back(serve, QStringLiteral("a"), 10);
            QVERIFY(waitFor(i + 1));
        }
        QCOMPARE(budget.inFlight(QStringLiteral("a")), 3);
        threads.emplace_back(serve, QStringLiteral("b"), 980);
        QVERIFY(waitFor(5));
        threads.emplace_back(serve, QStringLiteral("c"), 971);
        QVERIFY(waitFor(6));
        QCOMPARE(admitted, 3);
        QCOMPARE(refusals, (QList<int>{429, 503, 503}));
        QCOMPARE(retryAfter, (QList<int>(3, RequestBudget::kRetryAfterSeconds)));
        QCOMPARE(budget.heldBytes(), size_t(30));
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(budget.heldBytes(), size_t(0));
        QCOMPARE(budget.inFlight(QStringLiteral("a")), 0);

        // An answer counts too: past the budget it is not held. Counted again
        // (as its rows come in, then as it goes out) it is counted once.
        bool admittedAnswer = false, smallAnswer = false, sameAnswer = false, largeAnswer = true;
        size_t heldWithAnswer = 0;
        std::shared_ptr<void> unsent;
        std::thread answering([&] {
            admittedAnswer = !budget.admit(QStringLiteral("d"), 600);
            smallAnswer = RequestBudget::holdAnswer(300);
            sameAnswer = RequestBudget::holdAnswer(300);
            largeAnswer = RequestBudget::holdAnswer(500);
            heldWithAnswer = budget.heldBytes();
            // An answer that goes out after its thread is done (HTTP/2) stays counted until then.
            unsent = RequestBudget::keepUntilSent();
            RequestBudget::finishRequest();
        });
        answering.join();
        QVERIFY(admittedAnswer);
        QVERIFY(smallAnswer);
        QVERIFY(sameAnswer);
        QVERIFY(!largeAnswer);
        QCOMPARE(heldWithAnswer, size_t(900));
        QCOMPARE(budget.heldBytes(), size_t(900));
        QCOMPARE(budget.inFlight(QStringLiteral("d")), 0);
        unsent.reset();
        QCOMPARE(budget.heldBytes(), size_t(0));
        // Answers under way leave too little for another: it is refused before anything of it runs.
        bool crowdingAdmitted = false;
        std::optional<ApiError> refusedForRoom;
        std::thread crowding([&] {
            crowdingAdmitted = !budget.admit(QStringLiteral("e"), 500) && RequestBudget::holdAnswer(480);
            std::thread next([&] { refusedForRoom = budget.admit(QStringLiteral("f"), 0); });
            next.join();
            RequestBudget::finishRequest();
        });
        crowding.join();
        QVERIFY(crowdingAdmitted);
        QVERIFY(refusedForRoom);
        QCOMPARE(refusedForRoom->status(), 503);
        QCOMPARE(budget.heldBytes(), size_t(0));
        QCOMPARE(RequestBudget::heldFor(RequestBudget::Kind::Procedure, 100), 100 * RequestBudget::kJsonCopies);
        QCOMPARE(RequestBudget::heldFor(RequestBudget::Kind::Upload, 50 * 1024 * 1024), RequestBudget::kUploadHeld);
    }

    // One person's requests together hold at most a share of the budget (one
    // request alone may take more), so what one person holds, parsing or
    // waiting to send, leaves room for everyone else.
    void eachPersonHoldsAShare()
    {
        RequestBudget budget(8000, 16); // a share of 1000
        std::vector<std::shared_ptr<void>> unsent;
        QList<int> statuses;
        auto serve = [&](const QString &person, size_t bytes, size_t answer) {
            std::thread([&] {
                const std::optional<ApiError> refused = budget.admit(person, bytes);
                statuses.append(refused ? refused->status() : (RequestBudget::holdAnswer(answer) ? 200 : 503));
                // Its answer waits for the client (a stream whose window never opens).
                unsent.push_back(RequestBudget::keepUntilSent());
            }).join();
        };
        serve(QStringLiteral("p"), 1500, 0);  // alone: past the share
        serve(QStringLiteral("p"), 10, 0);    // beside it: refused
        serve(QStringLiteral("q"), 600, 300); // another person's
        serve(QStringLiteral("q"), 50, 0);    // within q's share
        serve(QStringLiteral("q"), 10, 200);  // its answer would pass the share
        QCOMPARE(statuses, (QList<int>{200, 503, 200, 200, 503}));
        QCOMPARE(budget.heldBy(QStringLiteral("p")), size_t(1500));
        QCOMPARE(budget.heldBy(QStringLiteral("q")), size_t(960));
        unsent.clear();
        QCOMPARE(budget.heldBytes(), size_t(0));
        QCOMPARE(budget.heldBy(QStringLiteral("q")), size_t(0));
    }

    // A read whose answer would pass what one answer may take (rows that each
    // embed many rows soon do) is refused in words, before any of it leaves
    // the database; a smaller page of the same rows is served.
    void anAnswerPastItsLimitIsRefused()
    {
        // Rows of a megabyte each (past the column's usual bound, lifted for the test).
        const int rows = int(RequestBudget::kAnswerBody / (1024 * 1024)) + 2;
        const auto db = admin(m_backend);
        db->execScript(QStringLiteral("ALTER TABLE cultivars DROP CONSTRAINT cultivars_category_length"));
        db->exec(QStringLiteral("INSERT INTO cultivars (organization_id, name, category) "
                                "SELECT $1::uuid, 'Wide ' || n, repeat('w', 1048576) "
                                "FROM generate_series(1, $2::int) AS n"),
                 {kOrgA, rows});
        const HttpReply all = m_alice->get(QStringLiteral("/rest/v1/cultivars?select=category&name=like.Wide*"));
        const HttpReply few =
            m_alice->get(QStringLiteral("/rest/v1/cultivars?select=category&name=like.Wide*&limit=2"));
        db->exec(QStringLiteral("DELETE FROM cultivars WHERE name LIKE 'Wide %'"));
        db->execScript(QStringLiteral("ALTER TABLE cultivars ADD CONSTRAINT cultivars_category_length "
                                      "CHECK (char_length(category) <= 200) NOT VALID"));
        QCOMPARE(all.status, 400);
        QCOMPARE(all.json().toObject().value("code").toString(), QStringLiteral("54000"));
        QVERIFY2(all.json().toObject().value("message").toString().contains(QLatin1String("fewer rows")),
                 all.body.left(300).constData());
        QCOMPARE(few.status, 200);
        QCOMPARE(few.json().toArray().size(), 2);
    }

    // A JSON body is counted as what parsing it builds, whatever its shape:
    // many short keys or values cost far more than their bytes.
    void parsedBodiesAreCountedAsTheyAreHeld_data()
    {
        QTest::addColumn<QByteArray>("body");
        QByteArray keys = "{";
        QByteArray numbers = "[";
        QByteArray rows = "[";
        for (int i = 0; i < 140000; ++i) {
            keys += (i ? ",\"" : "\"") + QByteArray::number(i, 36).rightJustified(6, 'k') + "\":1";
            numbers += (i ? ",1" : "1");
        }
        for (int i = 0; i < 10000; ++i)
            rows +=
                (i ? "," : "") + QByteArray(R"({"name":"Blue Dream","strain_type":"hybrid","thc":21.5,"notes":null})");
        QTest::newRow("an object of 140,000 keys") << keys + "}";
        QTest::newRow("an array of 140,000 numbers") << numbers + "]";
        QTest::newRow("10,000 rows") << rows + "]";
        QTest::newRow("one long string") << "{\"notes\":\"" + QByteArray(2'000'000, 'n') + "\"}";
        QByteArray tiny = "[";
        for (int i = 0; i < 487'499; ++i)
            tiny += i ? ",{\"a\":1}" : "{\"a\":1}";
        QTest::newRow("487,499 tiny objects") << tiny + "]";
    }
    void parsedBodiesAreCountedAsTheyAreHeld()
    {
        QFETCH(QByteArray, body);
        const size_t before = allocatedBytes();
        size_t parsedPeak = 0;
        {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            QVERIFY(!doc.isNull());
            // What the row writes and procedures read of it: each object's keys;
            // and what a write builds of its rows: the rows of each shape
            // gathered, and their JSON text for the database.
            QStringList keys;
            QList<QJsonObject> rows;
            QJsonArray group;
            for (const QJsonValue &row : doc.isArray() ? doc.array() : QJsonArray{doc.object()}) {
                rows.append(row.toObject());
                keys += rows.last().keys();
                group.append(rows.last());
            }
            const QByteArray text = QJsonDocument(group).toJson(QJsonDocument::Compact);
            parsedPeak = allocatedBytes() - before;
        }
        // The body itself is held twice more (as received, and as the request's).
        const size_t held = parsedPeak + size_t(body.size()) * 2;
        const size_t counted = RequestBudget::parsedJsonBytes(body.constData(), size_t(body.size()));
        QVERIFY2(counted >= held, qPrintable(QStringLiteral("counted %1, held %2").arg(counted).arg(held)));
        // And not wildly more: the budget still takes a few of the largest at once.
        QVERIFY2(counted <= 4 * held, qPrintable(QStringLiteral("counted %1, held %2").arg(counted).arg(held)));
    }

    // Clients that ask for a large answer and never read it: one person holds
    // a few workers and a bounded part of memory, and others are served meanwhile.
    void slowReadersHoldABoundedShare()
    {
        const QString path = QStringLiteral("org/%1/documents/large-answer.pdf").arg(kOrgA);
        // More than the sockets' buffers take, so an answer not read stays with its worker.
        const QByteArray file(8 * 1024 * 1024, 'x');
        const auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QCOMPARE(m_alice
                     ->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, file,
                            {{"Content-Type", "application/pdf"}})
                     .status,
                 200);
        std::vector<int> sockets;
        const QByteArray link =
            m_alice->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{})
                .json()
                .toObject()
                .value("signedURL")
                .toString()
                .toUtf8();
        QVERIFY(!link.isEmpty());
        const int readers = RequestBudget::kPerPerson + 8;
        for (int i = 0; i < readers; ++i) {
            const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
            const int small = 4096;
            ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            const QByteArray get = "GET /storage/v1" + link + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            QCOMPARE(::send(sock, get.constData(), size_t(get.size()), MSG_NOSIGNAL), ssize_t(get.size()));
            sockets.push_back(sock);
        }
        QTest::qWait(3000);
        // Someone else is answered at once meanwhile.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(carol->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()).constData());
        int tooMany = 0;
        for (const int sock : sockets) {
            char head[16] = {};
            timeval wait{1, 0};
            ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (::recv(sock, head, sizeof head - 1, 0) > 0 && QByteArray(head).startsWith("HTTP/1.1 429"))
                ++tooMany;
            ::close(sock);
        }
        QVERIFY2(tooMany >= readers - RequestBudget::kPerPerson, QByteArray::number(tooMany).constData());
    }

    // --- the head ----------------------------------------------------------------------------------

    // A client's overlong X-Forwarded-For line stays left of its proxy's: the
    // proxy's entry is the address, and failed sign-ins from it are held back
    // whatever the client wrote.
    void anOverlongForwardedLineKeepsItsPlace()
    {
        QByteArray padding;
        for (int i = 0; i < 900; ++i)
            padding += "10.9.9.9, ";
        auto signIn = [&](int attempt) {
            const QByteArray body =
                QJsonDocument(
                    QJsonObject{{"email", QStringLiteral("x%1@example.test").arg(attempt)}, {"password", "wrong"}})
                    .toJson(QJsonDocument::Compact);
            return statusOf(exchange("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Connection: close\r\nX-Forwarded-For: " +
                                     padding + "198.51.100." + QByteArray::number(attempt % 250) +
                                     "\r\nX-Forwarded-For: 203.0.113.8\r\napikey: " + key() +
                                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     QByteArray::number(body.size()) + "\r\n\r\n" + body));
        };
        QVERIFY(padding.size() > qsizetype(8 * 1024));
        for (int i = 0; i < Auth::SignInLimiter::kAddressFailures; ++i)
            QCOMPARE(signIn(i), 400);
        QCOMPARE(signIn(Auth::SignInLimiter::kAddressFailures), 429);
    }

    void trustedProxyForms_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("forwarded");
        QTest::addColumn<QString>("client");
        QTest::newRow("ipv4-mapped subnet, ipv4 peer") << "::ffff:127.0.0.0/104"
                                                       << "127.0.0.1"
                                                       << "203.0.113.9"
                                                       << "203.0.113.9";
        QTest::newRow("ipv4-mapped subnet, mapped peer") << "::ffff:127.0.0.0/104"
                                                         << "::ffff:127.0.0.7"
                                                         << "203.0.113.9"
                                                         << "203.0.113.9";
        QTest::newRow("ipv4-mapped subnet, peer outside") << "::ffff:127.0.0.0/104"
                                                          << "10.1.1.1"
                                                          << "203.0.113.9"
                                                          << "10.1.1.1";
        QTest::newRow("ipv4 entry with a port") << "127.0.0.1"
                                                << "127.0.0.1"
                                                << "203.0.113.81:51000"
                                                << "203.0.113.81";
        QTest::newRow("ipv6 entry with a port") << "127.0.0.1"
                                                << "127.0.0.1"
                                                << "[2001:db8::1]:443"
                                                << "2001:db8::1";
        QTest::newRow("ipv6 entry in brackets") << "127.0.0.1"
                                                << "127.0.0.1"
                                                << "[2001:db8::1]"
                                                << "2001:db8::1";
        QTest::newRow("two clients behind one proxy keep apart") << "127.0.0.1"
                                                                 << "127.0.0.1"
                                                                 << "203.0.113.81:51000, 203.0.113.82:51001"
                                                                 << "203.0.113.82";
        QTest::newRow("a port that is none") << "127.0.0.1"
                                             << "127.0.0.1"
                                             << "203.0.113.81:http"
                                             << "127.0.0.1";
        QTest::newRow("plain ipv6 entry") << "127.0.0.1"
                                          << "127.0.0.1"
                                          << "2001:db8::5"
                                          << "2001:db8::5";
        QTest::newRow("proxy given with a port") << "127.0.0.1:8080"
                                                 << "127.0.0.1"
                                                 << "203.0.113.9"
                                                 << "203.0.113.9";
    }
    void trustedProxyForms()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, peer);
        QFETCH(QString, forwarded);
        QFETCH(QString, client);
        const auto subnet = ClientAddress::parseProxy(proxy);
        QVERIFY(subnet);
        QCOMPARE(ClientAddress::of(peer, forwarded, {*subnet}), client);
    }

    // Items ranges as PostgREST reads them; any other range leaves the whole answer.
    void rangesOfRows_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("rows"); // -1: every row
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("items range") << QByteArray("Range: 0-1\r\n") << 2 << QByteArray("0-1/*");
        QTest::newRow("items range with its unit")
            << QByteArray("Range: 1-2\r\nRange-Unit: items\r\n") << 2 << QByteArray("1-2/*");
        QTest::newRow("open items range") << QByteArray("Range: 1-\r\n") << -2 << QByteArray("1-");
        QTest::newRow("byte range") << QByteArray("Range: bytes=0-20\r\n") << -1 << QByteArray("0-");
        QTest::newRow("another unit") << QByteArray("Range: 0-1\r\nRange-Unit: bytes\r\n") << -1 << QByteArray("0-");
        QTest::newRow("backwards") << QByteArray("Range: 5-2\r\n") << -1 << QByteArray("0-");
    }
    void rangesOfRows()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, rows);
        QFETCH(QByteArray, contentRange);
        const int all = m_alice->get(QStringLiteral("/rest/v1/locations?select=id")).json().toArray().size();
        QVERIFY(all >= 3);
        const QByteArray answer =
            exchange("GET /rest/v1/locations?select=id&order=id HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Connection: close\r\napikey: " +
                     key() + "\r\nAuthorization: Bearer " + m_alice->bearer().toUtf8() + "\r\n" + fields + "\r\n");
        QCOMPARE(statusOf(answer), 200);
        QCOMPARE(answer.count("\r\nContent-Range: "), 1);
        QVERIFY2(answer.contains("\r\nContent-Range: " + contentRange), answer.constData());
        QJsonParseError error;
        const QJsonDocument page = QJsonDocument::fromJson(bodyOf(answer), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(page.array().size(), rows == -1 ? all : rows == -2 ? all - 1 : rows);
    }

    void malformedHeads_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray body = R"({"email":"x@example.test","password":"wrong"})";
        const QByteArray signIn = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Connection: close\r\nContent-Type: application/json\r\n";
        QTest::newRow("two different lengths") << signIn + "Content-Length: " + QByteArray::number(body.size()) +
                                                      "\r\nContent-Length: " + QByteArray::number(body.size() + 40) +
                                                      "\r\n\r\n" + body + QByteArray(40, ' ')
                                               << 400;
        QTest::newRow("the same length twice")
            << signIn + "Content-Length: " + QByteArray::number(body.size()) +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body
            << 401; // no key: served, and refused for that
        // Read by one party as the body's framing and by another as some other field.
        QTest::newRow("a space before a field's colon")
            << signIn + "Transfer-Encoding : chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" + body +
                   "\r\n0\r\n\r\n"
            << 400;
        QTest::newRow("unclosed embed in a select list")
            << QByteArray("GET /rest/v1/locations?select=id,( HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n")
            << 400;
    }
    void malformedHeads()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        if (request.startsWith("GET"))
            request += "apikey: " + key() + "\r\nAuthorization: Bearer " + m_alice->bearer().toUtf8() + "\r\n\r\n";
        QCOMPARE(statusOf(exchange(request)), status);
    }

    // What an answer says of its connection is what the server keeps to: as
    // many requests as it advertises are served on one connection, and no more.
    void keepAliveSaysWhatIsServed()
    {
        const QByteArray read = "GET /tiles/0/0/0.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray first = exchange(read, 3000);
        const qsizetype at = first.indexOf("Keep-Alive: ");
        QVERIFY2(at > 0, first.left(400).constData());
        const QByteArray line = first.mid(at, first.indexOf("\r\n", at) - at);
        const qsizetype maxAt = line.indexOf("max=");
        QVERIFY2(maxAt > 0, line.constData());
        const int advertised = line.mid(maxAt + 4).toInt();
        QVERIFY2(advertised > 1, line.constData());
        const QByteArray answers = exchange(read.repeated(advertised + 1), 10000);
        QCOMPARE(answers.count("HTTP/1.1 200"), advertised);
    }

    // --- writes ---------------------------------------------------------------------------------------

    // A change past the row bound is refused before it writes: a value the
    // table refuses is never tried on any row.
    void theRowBoundHoldsBeforeTheWrite()
    {
        admin(m_backend)->exec(
            QStringLiteral("INSERT INTO locations (organization_id, premises_id, name) "
                           "SELECT $1::uuid, $2::uuid, 'Bulk ' || n FROM generate_series(1, 5001) AS n"),
            {kOrgA, kFarmA2});
        const HttpReply patched =
            m_alice->patchJson(QStringLiteral("/rest/v1/locations?name=like.Bulk*"), QJsonObject{{"capacity", -1}});
        QCOMPARE(patched.status, 400);
        QCOMPARE(patched.json().toObject().value("code").toString(), QStringLiteral("PGRST124"));
        const HttpReply removed = m_alice->send("DELETE", QStringLiteral("/rest/v1/locations?name=like.Bulk*"));
        QCOMPARE(removed.json().toObject().value("code").toString(), QStringLiteral("PGRST124"));
        admin(m_backend)->exec(QStringLiteral("DELETE FROM locations WHERE name LIKE 'Bulk %'"));
        // Within the bound the write goes ahead.
        const HttpReply small =
            m_alice->patchJson(QStringLiteral("/rest/v1/locations?id=eq.") + kSpaceA1b, QJsonObject{{"capacity", 7}});
        QCOMPARE(small.status, 204);
    }

    // A stored file changes only with its row's commit: a commit that fails
    // leaves the file as the row says, and one whose answer was lost says so.
    void storedFilesFollowTheCommit()
    {
        const QString folder = QStringLiteral("org/%1/documents/").arg(kOrgA);
        auto upload = [&](const QString &name, const QByteArray &bytes) {
            return m_alice->send("POST", QStringLiteral("/storage/v1/object/documents/") + folder + name, bytes,
                                 {{"Content-Type", "application/pdf"}, {"x-upsert", "true"}});
        };
        QCOMPARE(upload(QStringLiteral("fail-at-commit-kept.pdf"), "first").status, 200);
        QCOMPARE(upload(QStringLiteral("lose-at-commit-kept.pdf"), "first").status, 200);
        // From here, a change to such a file is refused, or its session ended, when it commits.
        admin(m_backend)->execScript(QStringLiteral(R"sql(
CREATE FUNCTION public.tl_test_at_commit() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    IF coalesce(NEW.name, OLD.name) LIKE '%fail-at-commit%' THEN
        RAISE EXCEPTION 'refused at commit';
    END IF;
    IF coalesce(NEW.name, OLD.name) LIKE '%lose-at-commit%' THEN
        PERFORM pg_terminate_backend(pg_backend_pid());
        PERFORM pg_sleep(5);
    END IF;
    RETURN NULL;
END $$;
CREATE CONSTRAINT TRIGGER tl_test_at_commit AFTER INSERT OR UPDATE OR DELETE ON storage.objects
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_test_at_commit();
)sql"));
        const QString kept =
            storedFile(QStringLiteral("documents"), folder + QStringLiteral("fail-at-commit-kept.pdf"));
        const HttpReply replaced = upload(QStringLiteral("fail-at-commit-kept.pdf"), "second");
        QVERIFY2(replaced.body.contains("refused at commit"), replaced.body);
        QCOMPARE(contents(kept), QByteArray("first"));
        const HttpReply added = upload(QStringLiteral("fail-at-commit-new.pdf"), "new");
        QVERIFY2(added.body.contains("refused at commit"), added.body);
        QVERIFY(
            !QFile::exists(storedFile(QStringLiteral("documents"), folder + QStringLiteral("fail-at-commit-new.pdf"))));
        const HttpReply removed =
            m_alice->send("DELETE", QStringLiteral("/storage/v1/object/documents"),
                          QJsonDocument(QJsonObject{{"prefixes", QJsonArray{folder + "fail-at-commit-kept.pdf"}}})
                              .toJson(QJsonDocument::Compact),
                          {{"Content-Type", "application/json"}});
        QVERIFY2(removed.body.contains("refused at commit"), removed.body);
        QCOMPARE(contents(kept), QByteArray("first"));

        // The session ends during the commit: nobody knows whether it took.
        const HttpReply lost = upload(QStringLiteral("lose-at-commit-kept.pdf"), "second");
        QCOMPARE(lost.status, 503);
        QCOMPARE(lost.json().toObject().value("code").toString(), QStringLiteral("08007"));
        QVERIFY2(lost.json().toObject().value("message").toString().contains(QLatin1String("Reload")), lost.body);
        QCOMPARE(contents(storedFile(QStringLiteral("documents"), folder + QStringLiteral("lose-at-commit-kept.pdf"))),
                 QByteArray("first"));
        admin(m_backend)->execScript(QStringLiteral(
            "DROP TRIGGER tl_test_at_commit ON storage.objects; DROP FUNCTION public.tl_test_at_commit();"));
        // No staged file is left behind.
        QCOMPARE(QDir(m_backend.dataDir() + QStringLiteral("/storage/.incoming")).entryList(QDir::Files).size(), 0);
    }
};

TL_TEST_GUILESS_MAIN(TestRequestBounds)
#include "tst_requestbounds.moc"
