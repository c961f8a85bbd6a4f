#include "EngineFixture.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <nghttp2/nghttp2.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

using namespace Fixture;

namespace {

// An empty SETTINGS frame, and a request's HEADERS frame (GET, http, "/") on
// stream 1 whose stream the client never ends.
const QByteArray kHttp2EmptySettings = QByteArray::fromHex("000000040000000000");
const QByteArray kHttp2UnendedHeaders = QByteArray::fromHex("000003010400000001828684");

// An HTTP/2 frame's header: its payload's length, type, flags and stream.
QByteArray frameHead(int length, int type, int flags, int stream)
{
    QByteArray head;
    head.append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    head.append(char(type)).append(char(flags));
    head.append(char(stream >> 24)).append(char(stream >> 16)).append(char(stream >> 8)).append(char(stream));
    return head;
}

// A request's HEADERS frame on `stream` (GET, http, "/", localhost), ending the stream or not.
QByteArray requestHeaders(int stream, bool ended)
{
    const QByteArray block = QByteArray::fromHex("828684") + QByteArray::fromHex("0109") + QByteArray("localhost");
    return frameHead(int(block.size()), 0x1, ended ? 0x5 : 0x4, stream) + block;
}

// A header field as HPACK's literal form without indexing (or, `indexed`, with
// incremental indexing: the field becomes the first entry of the dynamic table).
QByteArray literalField(const QByteArray &name, const QByteArray &value, bool indexed = false)
{
    const auto length = [](qsizetype n) {
        QByteArray out;
        if (n < 127)
            return out.append(char(n));
        out.append(char(127));
        for (n -= 127; n >= 128; n >>= 7)
            out.append(char((n & 127) | 128));
        return out.append(char(n));
    };
    return QByteArray(1, indexed ? char(0x40) : char(0)) + length(name.size()) + name + length(value.size()) + value;
}

// The :status of the first answer on a connection (decoded with a fresh table).
int statusOf(const QByteArray &block)
{
    nghttp2_hd_inflater *inflater = nullptr;
    nghttp2_hd_inflate_new(&inflater);
    int status = 0;
    auto *in = reinterpret_cast<uint8_t *>(const_cast<char *>(block.constData()));
    size_t left = size_t(block.size());
    for (;;) {
        nghttp2_nv nv{};
        int flags = 0;
        const ssize_t used = nghttp2_hd_inflate_hd2(inflater, &nv, &flags, in, left, 1);
        if (used < 0)
            break;
        in += used;
        left -= size_t(used);
        if ((flags & NGHTTP2_HD_INFLATE_EMIT) &&
            QByteArray(reinterpret_cast<const char *>(nv.name), int(nv.namelen)) == ":status")
            status = QByteArray(reinterpret_cast<const char *>(nv.value), int(nv.valuelen)).toInt();
        if ((flags & NGHTTP2_HD_INFLATE_FINAL) || (used == 0 && left == 0))
            break;
    }
    nghttp2_hd_inflate_del(inflater);
    return status;
}

quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return quint32(quint8(bytes.at(at))) << 24 | quint32(quint8(bytes.at(at + 1))) << 16 |
           quint32(quint8(bytes.at(at + 2))) << 8 | quint32(quint8(bytes.at(at + 3)));
}

// A plain socket, so a test sees each byte and each error the connection meets.
struct RawConnection
{
    int fd = -1;
    QByteArray received;
    int error = 0;      // the errno of the first failed call
    bool ended = false; // the server closed its side

    explicit RawConnection(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            error = errno;
    }
    ~RawConnection() { ::close(fd); }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size() && error == 0) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR)
                error = errno;
            else if (n > 0)
                sent += n;
        }
        return error == 0;
    }

    // Reads what arrives until `enough` holds, the connection ends or fails, or `timeoutMs` passes.
    void readUntil(const std::function<bool()> &enough, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        char chunk[16384];
        while (!enough() && !ended && error == 0 && timer.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0)
                received.append(chunk, n);
            else if (n == 0)
                ended = true;
            else if (errno != EINTR)
                error = errno;
        }
    }

    // The frames received so far, as (type, stream, payload).
    QList<std::tuple<int, quint32, QByteArray>> frames() const
    {
        QList<std::tuple<int, quint32, QByteArray>> out;
        qsizetype at = 0;
        while (received.size() - at >= 9) {
            const int length = int(quint8(received.at(at))) << 16 | int(quint8(received.at(at + 1))) << 8 |
                               int(quint8(received.at(at + 2)));
            if (received.size() - at < 9 + length)
                break;
            out.append({int(quint8(received.at(at + 3))), bigEndian32(received, at + 5) & 0x7fffffffu,
                        received.mid(at + 9, length)});
            at += 9 + length;
        }
        return out;
    }
    std::optional<QByteArray> frame(int type, quint32 stream = 0) const
    {
        for (const auto &[t, s, payload] : frames())
            if (t == type && (stream == 0 || s == stream))
                return payload;
        return std::nullopt;
    }
};

} // namespace

// The gateway's HTTP/2 with prior knowledge on the same port as HTTP/1.1: the
// same answers, many requests on one connection, and clients that stall are
// cut off without holding anyone else up.
class TestHttp2 : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    std::unique_ptr<HttpClient> m_http1;
    std::unique_ptr<HttpClient> m_http2;

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend, {QStringLiteral("--request-timeout"), QStringLiteral("2")}));
        m_http1 = signedIn(m_backend, QStringLiteral("alice"));
        m_http2 = std::make_unique<HttpClient>(m_backend.url(), m_backend.publishableKey());
        m_http2->setHttp2(true);
        // Sign-in itself over HTTP/2.
        QVERIFY(m_http2->signIn(email(QStringLiteral("alice")), kPassword).isObject());
    }

    void answersAsOverHttp11_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<int>("status");
        QTest::newRow("table read") << QByteArray("GET") << "/rest/v1/locations?select=id,name&order=name"
                                    << QByteArray() << QByteArray() << 200;
        QTest::newRow("exact count") << QByteArray("GET")
                                     << "/rest/v1/plants?select=internal_code&order=internal_code&limit=2"
                                     << QByteArray() << QByteArray("count=exact") << 200;
        QTest::newRow("head with count") << QByteArray("HEAD") << "/rest/v1/plants?select=id" << QByteArray()
                                         << QByteArray("count=exact") << 200;
        QTest::newRow("rpc with a body") << QByteArray("POST") << "/rest/v1/rpc/set_location_tag_pool"
                                         << QJsonDocument(
                                                QJsonObject{{"p_location", kSpaceA1}, {"p_tag_pool", QJsonValue::Null}})
                                                .toJson(QJsonDocument::Compact)
                                         << QByteArray() << 204;
        QTest::newRow("rpc refusing its body")
            << QByteArray("POST") << "/rest/v1/rpc/set_location_tag_pool"
            << QByteArray(R"({"p_location":"not an id","p_tag_pool":null})") << QByteArray() << 400;
        QTest::newRow("unknown table") << QByteArray("GET") << "/rest/v1/no_such_table" << QByteArray() << QByteArray()
                                       << 404;
        QTest::newRow("unknown path") << QByteArray("GET") << "/no-such-path" << QByteArray() << QByteArray() << 404;
    }

    void answersAsOverHttp11()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, prefer);
        QFETCH(int, status);
        HttpClient::Headers headers{{"Content-Type", "application/json"}};
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        const HttpReply one = m_http1->send(method, path, body, headers);
        const HttpReply two = m_http2->send(method, path, body, headers);
        QVERIFY(!one.http2);
        QVERIFY(two.http2);
        QCOMPARE(one.status, status);
        QCOMPARE(two.status, one.status);
        QCOMPARE(two.body, one.body);
        for (const QByteArray name : {"content-type", "content-range", "content-length"})
            QCOMPARE(two.header(name), one.header(name));
        if (status >= 400)
            QVERIFY2(two.json().toObject().contains("message"), two.body.constData());
    }

    // The client writes each frame as it is made (a request's body after its
    // head, a window update before the next request); were our acknowledgement
    // of the last one delayed, each request would take 40 ms or more longer than
    // the same request over HTTP/1.1. Compared in the same run by the fastest of
    // the rounds: a delayed acknowledgement slows every round, while the load of a
    // busy machine (the whole suite beside it) slows some rounds of either kind.
    void requestsAnswerWithoutDelay()
    {
        QList<qint64> posted;
        QList<qint64> got;
        QList<qint64> overHttp11;
        for (int i = 0; i < 17; ++i) {
            QElapsedTimer timer;
            timer.start();
            const HttpReply post = m_http2->send("POST", QStringLiteral("/no-such-path"), "{\"a\":1}",
                                                 {{"Content-Type", "application/json"}});
            const qint64 postMs = timer.restart();
            const HttpReply get = m_http2->get(QStringLiteral("/no-such-path"));
            const qint64 getMs = timer.restart();
            const HttpReply plain = m_http1->get(QStringLiteral("/no-such-path"));
            const qint64 plainMs = timer.elapsed();
            QVERIFY(post.http2 && get.http2 && !plain.http2);
            QCOMPARE(post.status, 404);
            QCOMPARE(get.status, 404);
            QCOMPARE(plain.status, 404);
            if (i > 0) {
                posted.append(postMs);
                got.append(getMs);
                overHttp11.append(plainMs);
            }
        }
        for (QList<qint64> *times : {&posted, &got, &overHttp11})
            std::sort(times->begin(), times->end());
        const qint64 reference = overHttp11.first();
        const QString figures =
            QStringLiteral("fastest: HTTP/2 with a body %1 ms, without %2 ms; HTTP/1.1 %3 ms (medians %4, %5, %6 ms)")
                .arg(posted.first())
                .arg(got.first())
                .arg(reference)
                .arg(posted.at(posted.size() / 2))
                .arg(got.at(got.size() / 2))
                .arg(overHttp11.at(overHttp11.size() / 2));
        QVERIFY2(posted.first() < reference + 25, qPrintable(figures));
        QVERIFY2(got.first() < reference + 25, qPrintable(figures));
    }

    // Larger than the windows either side opens at first, so both directions
    // depend on flow control.
    void storageRoundTripOfSeveralMegabytes()
    {
        QByteArray bytes(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        const QString path = QStringLiteral("org/%1/documents/http2-upload.bin").arg(kOrgA);
        HttpReply reply = m_http2->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, bytes,
                                        {{"Content-Type", "application/octet-stream"}});
        QVERIFY(reply.http2);
        QCOMPARE(reply.status, 200);
        reply = m_http2->send("POST", QStringLiteral("/storage/v1/object/documents/") + path, bytes,
                              {{"Content-Type", "application/octet-stream"}});
        QCOMPARE(reply.status, 409);
        QVERIFY2(reply.json().toObject().contains("message"), reply.body.constData());

        reply = m_http2->postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path,
                                  QJsonObject{{"expiresIn", 60}});
        QCOMPARE(reply.status, 200);
        HttpClient anonymous(m_backend.url());
        anonymous.setHttp2(true);
        reply = anonymous.get(QStringLiteral("/storage/v1") + reply.json().toObject().value("signedURL").toString());
        QVERIFY(reply.http2);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.size(), bytes.size());
        QVERIFY(reply.body == bytes);
    }

    void manyRequestsAtOnceAreEachAnsweredRight()
    {
        auto carol = signedIn(m_backend, QStringLiteral("carol"));
        QNetworkAccessManager manager;
        std::vector<std::pair<QByteArray, QNetworkReply *>> sent;
        for (int i = 1; i <= 60; ++i) {
            const QByteArray code = "b-" + QByteArray::number(i * 37).rightJustified(5, '0');
            QNetworkRequest request(QUrl(m_backend.url() + "/rest/v1/plants?select=internal_code&internal_code=eq." +
                                         QString::fromLatin1(code)));
            request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
            request.setAttribute(QNetworkRequest::Http2CleartextAllowedAttribute, true);
            request.setRawHeader("apikey", m_backend.publishableKey().toUtf8());
            request.setRawHeader("Authorization", "Bearer " + carol->bearer().toUtf8());
            sent.emplace_back(code, manager.get(request));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(sent.begin(), sent.end(), [](const auto &s) { return s.second->isFinished(); }), 20000);
        for (const auto &[code, reply] : sent) {
            QVERIFY(reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            const QJsonArray rows = QJsonDocument::fromJson(reply->readAll()).array();
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().toObject().value("internal_code").toString(), QString::fromLatin1(code));
            reply->deleteLater();
        }
    }

    // An idle connection ends with GOAWAY; a request the client sent before the
    // GOAWAY reached it (crossing it) is taken and left unprocessed, as the
    // GOAWAY's last stream says, and the connection then closes cleanly. Were it
    // closed at once, the request would meet a closed socket and the client a
    // reset instead of the GOAWAY's word that the request may be sent again.
    void idleGoawayLeavesTimeForACrossingRequest()
    {
        RawConnection c(quint16(QUrl(m_backend.url()).port()));
        QCOMPARE(c.error, 0);
        QVERIFY(c.send(QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + kHttp2EmptySettings + requestHeaders(1, true)));
        // The first request's answer ends its stream; then the connection is idle.
        c.readUntil([&] { return c.frame(0x1, 1).has_value(); }, 10000);
        QVERIFY2(c.frame(0x1, 1), qPrintable(QString::number(c.error)));
        c.readUntil([&] { return c.frame(0x7).has_value(); }, 20000);
        const std::optional<QByteArray> goaway = c.frame(0x7);
        QVERIFY2(goaway && goaway->size() >= 8, "no GOAWAY on the idle connection");
        QCOMPARE(bigEndian32(*goaway, 0) & 0x7fffffffu, 1u); // the last stream it processed
        QCOMPARE(bigEndian32(*goaway, 4), 0u);               // NO_ERROR

        // The crossing request: its head, then a body in a frame of its own.
        const QByteArray body(16000, 'x');
        QVERIFY2(c.send(requestHeaders(3, false)), qPrintable(QString::fromLocal8Bit(strerror(c.error))));
        QVERIFY2(c.send(frameHead(int(body.size()), 0x0, 0x1, 3) + body),
                 qPrintable(QString::fromLocal8Bit(strerror(c.error))));
        c.readUntil([] { return false; }, 15000);
        QVERIFY2(c.error == 0,
                 qPrintable(QStringLiteral("the connection failed: ") + QString::fromLocal8Bit(strerror(c.error))));
        QVERIFY2(c.ended, "the connection did not end after its GOAWAY");
        QVERIFY2(!c.frame(0x1, 3), "the request after the GOAWAY was answered");
        // Nothing broke: the next request is answered on a new connection.
        QCOMPARE(m_http2->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
    }

    // A header block of a few kilobytes can name one entry of the connection's
    // header table thousands of times. What is decoded is what counts: a head
    // far past the limit, or more header on one connection than any client
    // sends, ends the connection (GOAWAY, ENHANCE_YOUR_CALM) with nothing more of
    // it decoded. (Heads just past the limit are answered 431: see
    // TestHostileInput::headSizes.)
    void headerTableBombsEndTheConnection_data()
    {
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("references"); // of the 4 KB entry, per stream
        QTest::newRow("one block naming a 4 KB entry 12,000 times") << 1 << 12000;
        QTest::newRow("heads of 28 KB, stream after stream") << 2000 << 7;
    }
    void headerTableBombsEndTheConnection()
    {
        QFETCH(int, streams);
        QFETCH(int, references);
        RawConnection c(quint16(QUrl(m_backend.url()).port()));
        QCOMPARE(c.error, 0);
        QVERIFY(c.send(QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + kHttp2EmptySettings));
        const QByteArray entry = literalField("x-a", QByteArray(4000, 'a'), true);
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        // In rounds of a few dozen, so the streams open at once stay within the bound.
        while (sent < streams && !c.frame(0x7) && !c.ended && c.error == 0 && clock.elapsed() < 30000) {
            QByteArray round;
            for (int i = 0; i < 40 && sent < streams; ++i, ++sent) {
                const QByteArray block = QByteArray::fromHex("828684") + QByteArray::fromHex("0109") + "localhost" +
                                         (sent == 0 ? entry : QByteArray()) + QByteArray(references, char(0xbe));
                round += frameHead(int(block.size()), 0x1, 0x5, 2 * sent + 1) + block;
            }
            c.send(round);
            c.readUntil([&] { return c.frame(0x7).has_value(); }, 50);
        }
        c.readUntil([&] { return c.frame(0x7).has_value(); }, 20000);
        const std::optional<QByteArray> goaway = c.frame(0x7);
        QVERIFY2(goaway && goaway->size() >= 8, "the connection was not ended");
        QCOMPARE(bigEndian32(*goaway, 4), quint32(NGHTTP2_ENHANCE_YOUR_CALM));
        int answered = 0;
        for (const auto &[type, stream, payload] : c.frames())
            answered += type == 0x1 ? 1 : 0;
        QVERIFY2(answered < streams, qPrintable(QString::number(answered)));
        QCOMPARE(m_http2->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
    }

    // Frames that ask for no answer, sent without pause, end their connection
    // (GOAWAY, ENHANCE_YOUR_CALM) as header floods do; others are served meanwhile.
    void controlFrameFloodsEndTheConnection_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // WINDOW_UPDATE of the connection by 1; PRIORITY of stream 3.
        QTest::newRow("window updates") << frameHead(4, 0x8, 0, 0) + QByteArray::fromHex("00000001");
        QTest::newRow("priorities") << frameHead(5, 0x2, 0, 3) + QByteArray::fromHex("0000000010");
    }
    void controlFrameFloodsEndTheConnection()
    {
        QFETCH(QByteArray, frame);
        RawConnection c(quint16(QUrl(m_backend.url()).port()));
        QCOMPARE(c.error, 0);
        QVERIFY(c.send(QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + kHttp2EmptySettings));
        const QByteArray round = frame.repeated(2000);
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (!c.frame(0x7) && !c.ended && c.error == 0 && clock.elapsed() < 10000) {
            c.send(round);
            sent += 2000;
            c.readUntil([&] { return c.frame(0x7).has_value(); }, 1);
        }
        c.readUntil([&] { return c.frame(0x7).has_value(); }, 5000);
        const std::optional<QByteArray> goaway = c.frame(0x7);
        QVERIFY2(goaway && goaway->size() >= 8, qPrintable(QStringLiteral("not ended after %1 frames").arg(sent)));
        QCOMPARE(bigEndian32(*goaway, 4), quint32(NGHTTP2_ENHANCE_YOUR_CALM));
        QCOMPARE(m_http2->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
    }

    // A body is taken only once its request's head has been judged: a stream
    // with no key is refused at once, and the window for its body never opens,
    // so strangers' unfinished bodies hold nothing of anyone's share.
    void aBodyWaitsForItsHeadToBeJudged()
    {
        RawConnection c(quint16(QUrl(m_backend.url()).port()));
        QCOMPARE(c.error, 0);
        const QByteArray block = QByteArray::fromHex("8386") + QByteArray::fromHex("0109") + "localhost" +
                                 literalField(":path", "/rest/v1/rpc/get_overview_summary") +
                                 literalField("content-type", "application/json") +
                                 literalField("content-length", "2000000");
        QVERIFY(c.send(QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + kHttp2EmptySettings +
                       frameHead(int(block.size()), 0x1, 0x4, 1) + block));
        c.readUntil([&] { return c.frame(0x1, 1).has_value(); }, 10000);
        const std::optional<QByteArray> answer = c.frame(0x1, 1);
        QVERIFY2(answer, "the stream waited for its body");
        QCOMPARE(statusOf(*answer), 401);
        const std::optional<QByteArray> settings = c.frame(0x4);
        QVERIFY(settings);
        std::optional<quint32> window;
        for (qsizetype at = 0; at + 6 <= settings->size(); at += 6)
            if (quint8(settings->at(at + 1)) == 0x4)
                window = bigEndian32(*settings, at + 2);
        QVERIFY2(window && *window <= 16 * 1024, "a stream's window is wide open before its head is judged");
        // A signed-in person's body is taken, over a connection of its own.
        const HttpReply written = m_http2->postJson(QStringLiteral("/rest/v1/rpc/get_overview_summary"), QJsonObject{});
        QVERIFY2(written.status != 401 && written.status > 0, written.body.constData());
        QVERIFY(written.http2);
    }

    void stalledClientsAreCutOff_data()
    {
        QTest::addColumn<QByteArray>("sent");
        const QByteArray preface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
        QTest::newRow("half a preface") << preface.left(20);
        QTest::newRow("preface only") << preface;
        QTest::newRow("request never ended") << preface + kHttp2EmptySettings + kHttp2UnendedHeaders;
    }

    void stalledClientsAreCutOff()
    {
        QFETCH(QByteArray, sent);
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        for (int i = 0; i < 40; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(m_backend.url()).port()));
            QVERIFY(socket->waitForConnected(5000));
            socket->write(sent);
            QVERIFY(socket->waitForBytesWritten(5000));
            stalled.push_back(std::move(socket));
        }
        // Others are answered meanwhile, over either protocol.
        for (HttpClient *client : {m_http1.get(), m_http2.get()}) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(client->get(QStringLiteral("/rest/v1/premises?select=id")).status, 200);
            QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        }
        // Each stalled client is cut off: by its request's deadline (2 s here) or,
        // with no request under way, as an idle connection.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stalled.begin(), stalled.end(),
                                             [](const auto &s) {
                                                 s->waitForReadyRead(5);
                                                 s->readAll();
                                                 return s->state() != QAbstractSocket::ConnectedState;
                                             }),
                                 12000);
    }
};

TL_TEST_GUILESS_MAIN(TestHttp2)
#include "tst_http2.moc"
