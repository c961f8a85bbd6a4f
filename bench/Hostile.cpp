// The gateway's memory under hostile files.

#include "BenchSupport.h"

#include "Database.h"
#include "HostileFiles.h"
#include "HttpClient.h"
#include "LocalBackend.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Kilobytes of the process's memory: its resident set now ("VmRSS") or at its
// peak since the last reset ("VmHWM").
qint64 memoryKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the gateway's memory"));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Starts the peak over from the memory in use now.
void resetPeak(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        fail(QStringLiteral("cannot reset the gateway's peak memory (/proc/PID/clear_refs)"));
}

QByteArray encodedImage(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 6));
    for (int i = 1; i < 6; ++i)
        painter.drawRect(size.width() * i / 14, size.height() * i / 14, size.width() / 5, size.height() / 5);
    painter.setBrush(QColor(70, 150, 60));
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() * 2 / 3), size.width() / 6, size.height() / 6);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

// A PNG of 64 x 64 pixels whose header declares 30000 x 30000.
QByteArray declaringPng()
{
    QByteArray png = encodedImage({64, 64}, "PNG");
    const QByteArray side("\x00\x00\x75\x30", 4);
    png.replace(16, 4, side);
    png.replace(20, 4, side);
    return png;
}

// A header block that names one 4 KB entry of the connection's header table
// 12,000 times, sent on fresh connections with no key until `stop`.
void headerTableBombs(quint16 port, const std::atomic<bool> &stop)
{
    QByteArray block = QByteArray::fromHex("8286840109") + "localhost" + QByteArray::fromHex("4003") + "x-a" +
                       QByteArray::fromHex("7fa11e") + QByteArray(4000, 'a') + QByteArray(12000, char(0xbe));
    QByteArray frame(9, '\0');
    frame[0] = char(block.size() >> 16);
    frame[1] = char(block.size() >> 8);
    frame[2] = char(block.size());
    frame[3] = 0x1; // HEADERS
    frame[4] = 0x5; // END_STREAM, END_HEADERS
    frame[8] = 0x1; // stream 1
    const QByteArray sent =
        QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + QByteArray::fromHex("000000040000000000") + frame + block;
    while (!stop) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(2000))
            continue;
        socket.write(sent);
        socket.waitForBytesWritten(2000);
        while (!stop && socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(200))
            socket.readAll();
    }
}

// The gateway's memory while `load` runs, then at rest: its peak, and its
// memory `restSeconds` after.
std::pair<double, double> memoryOver(qint64 pid, int restSeconds, const std::function<void()> &load)
{
    resetPeak(pid);
    load();
    const double peak = double(memoryKb(pid, "VmHWM:")) / 1024;
    QThread::sleep(restSeconds);
    return {peak, double(memoryKb(pid, "VmRSS:")) / 1024};
}

} // namespace

// What clients that send or ask for too much cost the gateway: HTTP/2 reads
// while a stranger sends header-table bombs, and the gateway's memory (peak and
// at rest after) under large JSON bodies and under large answers nobody reads.
static void benchHostileRequests(const Options &options, LocalBackend &backend, HttpClient &client)
{
    const qint64 pid = backend.processId();
    const quint16 port = quint16(QUrl(backend.url()).port());
    const double idle = double(memoryKb(pid, "VmRSS:")) / 1024;
    HttpClient reader(backend.url(), backend.publishableKey());
    reader.setBearer(client.bearer());
    reader.setHttp2(true);
    const int reads = options.quick ? 10 : 40;
    auto readTimes = [&] {
        QList<double> times;
        for (int i = 0; i < reads; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (reader.get(QStringLiteral("/rest/v1/premises?select=id")).status != 200)
                fail(QStringLiteral("an HTTP/2 read failed"));
            times.append(double(clock.nsecsElapsed()) / 1e6);
        }
        return median(times);
    };
    const double alone = readTimes();
    std::atomic<bool> stop{false};
    std::thread bombs([&] { headerTableBombs(port, stop); });
    QThread::msleep(300);
    const double bombed = readTimes();
    stop = true;
    bombs.join();
    row(QStringLiteral("HTTP/2 read while a stranger sends header-table bombs (12 KB blocks naming a 4 KB entry)"),
        bombed, QStringLiteral("ms"), QStringLiteral("the read alone"), alone, QString());

    const std::string bearer = client.bearer().toStdString();
    const std::string key = backend.publishableKey().toStdString();
    const std::string url = backend.url().toStdString();
    std::string keys = "{";
    for (int i = 0; i < 140000; ++i)
        keys += (i ? ",\"k" : "\"k") + std::to_string(100000 + i) + "\":1";
    keys += "}";
    const auto [jsonPeak, jsonRest] = memoryOver(pid, 5, [&] {
        std::vector<std::thread> senders;
        for (int i = 0; i < 16; ++i)
            senders.emplace_back([&] {
                httplib::Client http(url);
                http.set_read_timeout(120);
                http.Post("/rest/v1/rpc/get_overview_summary", {{"apikey", key}, {"Authorization", "Bearer " + bearer}},
                          keys, "application/json");
            });
        for (std::thread &t : senders)
            t.join();
    });
    const QString json = QStringLiteral("16 JSON objects of 140,000 keys (%1 KB) at once").arg(keys.size() / 1024);
    row(QStringLiteral("gateway peak memory, ") + json, jsonPeak, QStringLiteral("MB"), QStringLiteral("gateway idle"),
        idle, QString());
    row(QStringLiteral("gateway memory 5 s after, ") + json, jsonRest, QStringLiteral("MB"),
        QStringLiteral("gateway idle"), idle, QString());

    // A stored file read through a signed link by clients that never read the answer.
    const QString org = client.get(QStringLiteral("/rest/v1/organizations?select=id&limit=1"))
                            .json()
                            .toArray()
                            .first()
                            .toObject()
                            .value(QStringLiteral("id"))
                            .toString();
    const QString path = QStringLiteral("org/%1/documents/large-answer.pdf").arg(org);
    const QByteArray file(options.quick ? 2 * 1024 * 1024 : 8 * 1024 * 1024, 'x');
    if (client
            .send("POST", QStringLiteral("/storage/v1/object/documents/") + path, file,
                  {{"Content-Type", "application/pdf"}, {"x-upsert", "true"}})
            .status != 200)
        fail(QStringLiteral("could not store the large answer"));
    const QByteArray link = client.postJson(QStringLiteral("/storage/v1/object/sign/documents/") + path, QJsonObject{})
                                .json()
                                .toObject()
                                .value(QStringLiteral("signedURL"))
                                .toString()
                                .toUtf8();
    double waited = 0;
    const auto [answerPeak, answerRest] = memoryOver(pid, 5, [&] {
        std::vector<std::unique_ptr<QTcpSocket>> unread;
        for (int i = 0; i < 80; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(4096);
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            if (!socket->waitForConnected(5000))
                fail(QStringLiteral("could not connect"));
            socket->write("GET /storage/v1" + link + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            socket->waitForBytesWritten(5000);
            unread.push_back(std::move(socket));
        }
        QThread::sleep(3);
        QElapsedTimer clock;
        clock.start();
        client.get(QStringLiteral("/rest/v1/premises?select=id"));
        waited = double(clock.elapsed());
    });
    const QString answers =
        QStringLiteral("80 clients asking for a %1 MB answer and never reading it").arg(file.size() / (1024 * 1024));
    row(QStringLiteral("gateway peak memory, ") + answers, answerPeak, QStringLiteral("MB"),
        QStringLiteral("gateway idle"), idle, QString());
    row(QStringLiteral("gateway memory 5 s after, ") + answers, answerRest, QStringLiteral("MB"),
        QStringLiteral("gateway idle"), idle, QString());
    row(QStringLiteral("another person's read meanwhile, ") + answers, waited, QStringLiteral("ms"), QString(), 0,
        QString());
}

// Each reader of the gateway fed its worst input (an image declaring 900
// megapixels, the largest image it accepts, a PDF page of 9000 points): the
// gateway's peak resident memory while it reads, next to its memory idle.
void benchHostileInput(const Options &options)
{
    LocalBackend backend;
    startBackend(backend, 0);
    const qint64 pid = backend.processId();
    const Database db(backend.databaseUrl());
    // The first demo owner, signed in, and the first farm of their organization.
    HttpClient client(backend.url(), backend.publishableKey());
    QString ownerEmail;
    for (const auto &c : backend.credentials())
        if (c.role == QLatin1String("Owner") && ownerEmail.isEmpty()) {
            ownerEmail = c.email;
            client.signIn(c.email, c.password);
        }
    const QJsonObject owner =
        db.queryOne(QStringLiteral("SELECT m.organization_id::text AS org, (SELECT id::text FROM premises p "
                                   "WHERE p.organization_id = m.organization_id ORDER BY name LIMIT 1) AS farm "
                                   "FROM organization_memberships m JOIN auth.users u ON u.id = m.user_id "
                                   "WHERE u.email = $1 LIMIT 1"),
                    {ownerEmail})
            .value_or(QJsonObject());
    const QString org = owner.value(QStringLiteral("org")).toString();
    const QString farm = owner.value(QStringLiteral("farm")).toString();
    if (client.bearer().isEmpty() || farm.isEmpty())
        fail(QStringLiteral("the demo owner could not sign in"));

    const QByteArray bomb = declaringPng();
    const int side = options.quick ? 1000 : 0;
    auto store = [&](const QString &bucket, const QString &path, const QByteArray &bytes) {
        const HttpReply stored =
            client.send("POST", QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, path), bytes,
                        {{"Content-Type", "application/octet-stream"}, {"x-upsert", "true"}});
        if (stored.status != 200)
            fail(QStringLiteral("could not store ") + path);
    };
    auto source = [&](const QString &name, const QByteArray &bytes, const QString &kind) {
        const QString path = QStringLiteral("org/%1/%2/%3").arg(org, farm, name);
        store(QStringLiteral("site-plans"), path, bytes);
        QJsonObject row{{"organization_id", org}, {"premises_id", farm}, {"storage_path", path}, {"file_name", name}};
        if (!kind.isEmpty())
            row.insert(QStringLiteral("kind"), kind);
        return client
            .postJson(QStringLiteral("/rest/v1/site_plan_sources"), QJsonArray{row},
                      {{"Prefer", "return=representation"}})
            .json()
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    };
    auto attachment = [&](const QString &name, const QByteArray &bytes) {
        const QString path = QStringLiteral("org/%1/documents/%2").arg(org, name);
        store(QStringLiteral("documents"), path, bytes);
        return client
            .postJson(QStringLiteral("/rest/v1/attachments"),
                      QJsonArray{QJsonObject{{"organization_id", org},
                                             {"entity_type", "certificate"},
                                             {"entity_id", name},
                                             {"storage_path", path},
                                             {"file_name", name},
                                             {"size_bytes", bytes.size()}}},
                      {{"Prefer", "return=representation"}})
            .json()
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    };
    auto check = [&](const QString &name, const QByteArray &bytes) {
        const QString path = QStringLiteral("org/%1/plant-diagnosis/%2").arg(org, name);
        store(QStringLiteral("photos"), path, bytes);
        return db
            .scalar(QStringLiteral("INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) "
                                   "VALUES ($1, $2, $3) RETURNING id::text"),
                    {org, farm, path})
            .toString();
    };

    const qint64 idle = memoryKb(pid, "VmRSS:");
    struct Reader
    {
        QString what;
        std::function<void()> feed;
    };
    const QByteArray largestPlan = encodedImage(side ? QSize(side, side) : QSize(7000, 7000), "JPEG");
    const QByteArray largestCapture = encodedImage(side ? QSize(side, side) : QSize(4096, 4096), "PNG");
    const QByteArray largestPhoto = encodedImage(side ? QSize(side, side) : QSize(8000, 6000), "JPEG");
    const QList<Reader> readers{
        {QStringLiteral("plan reader: a PNG declaring 30000 x 30000, then a 7000 x 7000 JPEG"),
         [&] {
             for (const QByteArray &bytes : {bomb, largestPlan})
                 client.postJson(QStringLiteral("/functions/v1/extract-site-plan"),
                                 QJsonObject{{"source_id", source(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                                      QStringLiteral(".img"),
                                                                  bytes, {})}});
         }},
        {QStringLiteral("tap scan: a PNG declaring 30000 x 30000, then a 4096 x 4096 capture"),
         [&] {
             for (const QByteArray &bytes : {bomb, largestCapture})
                 client.postJson(QStringLiteral("/functions/v1/extract-site-plan"),
                                 QJsonObject{{"source_id", source(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                                      QStringLiteral(".png"),
                                                                  bytes, QStringLiteral("satellite"))},
                                             {"mode", "tap"},
                                             {"max_structures", 1},
                                             {"roi", QJsonArray{0.3, 0.3, 0.7, 0.7}},
                                             {"tap_point", QJsonArray{0.5, 0.5}}});
         }},
        {QStringLiteral("plant screening: a PNG declaring 30000 x 30000, then an 8000 x 6000 photo"),
         [&] {
             for (const QByteArray &bytes : {bomb, largestPhoto})
                 client.postJson(QStringLiteral("/functions/v1/plant-diagnosis"),
                                 QJsonObject{{"diagnosis_id", check(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                                        QStringLiteral(".jpg"),
                                                                    bytes)}});
         }},
        {QStringLiteral("document reading: a PNG declaring 30000 x 30000, then a 9000-point PDF page"),
         [&] {
             for (const QByteArray &bytes : {bomb, HostileFiles::textlessPdf(9000, 8800)})
                 client.postJson(QStringLiteral("/functions/v1/extract-document"),
                                 QJsonObject{{"attachment_id",
                                              attachment(QUuid::createUuid().toString(QUuid::WithoutBraces), bytes)}});
         }},
    };
    for (const Reader &reader : readers) {
        resetPeak(pid);
        reader.feed();
        row(QStringLiteral("gateway peak memory, ") + reader.what, double(memoryKb(pid, "VmHWM:")) / 1024,
            QStringLiteral("MB"), QStringLiteral("gateway idle"), double(idle) / 1024, QString());
    }

    // Files that cost a reader far more than their size, each read by every
    // reader: the time of each answer, the reader's peak over them all and the
    // gateway's memory a second after.
    using namespace HostileFiles;
    struct File
    {
        QString what;
        QByteArray bytes;
    };
    const QList<File> files{
        {QStringLiteral("a progressive JPEG declaring 6000 x 6000 padded with 20,000 empty scans"),
         declaringSide(paddedWithEmptyScans(jpeg({600, 600}, true), 20000), 6000)},
        {side ? QStringLiteral("a PNG declaring 100 x 100 whose data inflates to 64 MB")
              : QStringLiteral("a 2 MB PNG declaring 100 x 100 whose data inflates to 2 GB"),
         png({100, 100, 8, 2, false}, zlibOfZeros(side ? 64 : 2048))},
        {QStringLiteral("a 4000 x 3000 JPEG cut in half, its end marker put back"),
         halfWithEnd(jpeg(side ? QSize(400, 300) : QSize(4000, 3000), false))},
    };
    struct Feed
    {
        QString reader;
        QString function;
        std::function<QJsonObject(const QByteArray &)> body;
    };
    auto fresh = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    const QList<Feed> feeds{
        {QStringLiteral("plan reader"), QStringLiteral("extract-site-plan"),
         [&](const QByteArray &bytes) {
             return QJsonObject{{"source_id", source(fresh() + QStringLiteral(".img"), bytes, {})}};
         }},
        {QStringLiteral("tap scan"), QStringLiteral("extract-site-plan"),
         [&](const QByteArray &bytes) {
             return QJsonObject{
                 {"source_id", source(fresh() + QStringLiteral(".img"), bytes, QStringLiteral("satellite"))},
                 {"mode", "tap"},
                 {"max_structures", 1},
                 {"roi", QJsonArray{0.3, 0.3, 0.7, 0.7}},
                 {"tap_point", QJsonArray{0.5, 0.5}}};
         }},
        {QStringLiteral("plant check"), QStringLiteral("plant-diagnosis"),
         [&](const QByteArray &bytes) {
             return QJsonObject{{"diagnosis_id", check(fresh() + QStringLiteral(".img"), bytes)}};
         }},
        {QStringLiteral("document reading"), QStringLiteral("extract-document"),
         [&](const QByteArray &bytes) {
             return QJsonObject{{"attachment_id", attachment(fresh(), bytes)}};
         }},
    };
    for (const Feed &feed : feeds) {
        resetPeak(pid);
        for (const File &file : files) {
            const QJsonObject body = feed.body(file.bytes);
            QElapsedTimer clock;
            clock.start();
            const HttpReply answer = client.postJson(QStringLiteral("/functions/v1/") + feed.function, body);
            row(QStringLiteral("%1 answers (%2): %3").arg(feed.reader).arg(answer.status).arg(file.what),
                double(clock.elapsed()), QStringLiteral("ms"), QString(), 0, QString());
        }
        const double peak = double(memoryKb(pid, "VmHWM:")) / 1024;
        QThread::msleep(1000);
        row(QStringLiteral("gateway peak memory, %1, the hostile files").arg(feed.reader), peak, QStringLiteral("MB"),
            QStringLiteral("gateway idle"), double(idle) / 1024, QString());
        row(QStringLiteral("gateway memory a second after, %1").arg(feed.reader),
            double(memoryKb(pid, "VmRSS:")) / 1024, QStringLiteral("MB"), QStringLiteral("gateway idle"),
            double(idle) / 1024, QString());
    }

    // Sixty plant checks of a large photo that compresses well, three at a
    // time: what the gateway rests at after each twenty (what a read freed
    // given back, or kept).
    const int photoSide = side ? side : 6900;
    const QByteArray photo = encodedImage({photoSide, photoSide}, "PNG");
    QStringList checks;
    for (int i = 0; i < 60; ++i)
        checks.append(check(fresh() + QStringLiteral(".png"), photo));
    const std::string bearer = client.bearer().toStdString();
    const std::string key = backend.publishableKey().toStdString();
    const std::string url = backend.url().toStdString();
    resetPeak(pid);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, round, t] {
                httplib::Client http(url);
                http.set_read_timeout(300);
                const httplib::Headers h{{"apikey", key}, {"Authorization", "Bearer " + bearer}};
                for (int i = round * 20 + t; i < round * 20 + 20; i += 3)
                    http.Post("/functions/v1/plant-diagnosis", h,
                              QJsonDocument(QJsonObject{{"diagnosis_id", checks.at(i)}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString(),
                              "application/json");
            });
        for (std::thread &t : threads)
            t.join();
        QThread::msleep(1000);
        row(QStringLiteral("gateway memory at rest after %1 plant checks of a %2 x %2 PNG (%3 KB), 3 at a time")
                .arg((round + 1) * 20)
                .arg(photoSide)
                .arg(photo.size() / 1024),
            double(memoryKb(pid, "VmRSS:")) / 1024, QStringLiteral("MB"), QStringLiteral("gateway idle"),
            double(idle) / 1024, QString());
    }
    row(QStringLiteral("gateway peak memory over those checks"), double(memoryKb(pid, "VmHWM:")) / 1024,
        QStringLiteral("MB"), QStringLiteral("gateway idle"), double(idle) / 1024, QString());

    benchHostileRequests(options, backend, client);
}
