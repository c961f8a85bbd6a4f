// Durability: kill -9 of the gateway and of PostgreSQL during writes.

#include "BenchSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace {

// The gateway on a private cluster of its own (the test run's shared cluster
// must never be killed), started as a plain process so it can be killed.
class Gateway
{
public:
    explicit Gateway(const QString &dataDir) : m_dataDir(dataDir) {}
    ~Gateway()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(30000);
        }
    }
    int start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TL_LOCALBACKEND_BIN),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dataDir,
                         QStringLiteral("--seed"), QStringLiteral("demo")});
        static const QRegularExpression ready(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray output;
        QDeadlineTimer deadline(180000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            output += m_process.readAllStandardOutput();
            const auto m = ready.match(QString::fromUtf8(output));
            if (m.hasMatch())
                return m.captured(1).toInt();
        }
        fail(QStringLiteral("the gateway on a private cluster did not start"));
    }
    void kill9()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
    }
    // The cluster's server process, from its lock file.
    pid_t serverPid() const
    {
        QFile lock(m_dataDir + QStringLiteral("/postgres/data/postmaster.pid"));
        if (!lock.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the private cluster has no lock file"));
        return pid_t(lock.readLine().trimmed().toInt());
    }

private:
    QString m_dataDir;
    QProcess m_process;
};

// The demo owner's bearer on the gateway at `port` whose data folder is `dataDir`.
GatewaySession ownerOf(const QString &dataDir, int port)
{
    QFile file(dataDir + QStringLiteral("/demo-credentials.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("no demo credentials in ") + dataDir);
    const QStringList owner = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(' '));
    httplib::Client client("127.0.0.1", port);
    const std::string key = TL_DEFAULT_PUBLISHABLE_KEY;
    const QJsonObject body{{QStringLiteral("email"), owner.value(0)}, {QStringLiteral("password"), owner.value(1)}};
    const auto reply =
        client.Post("/auth/v1/token?grant_type=password", {{"apikey", key}},
                    QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    if (!reply || reply->status != 200)
        fail(QStringLiteral("password sign-in refused"));
    GatewaySession s;
    s.apiKey = key;
    s.bearer = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
                   .object()
                   .value(QStringLiteral("access_token"))
                   .toString()
                   .toStdString();
    return s;
}

// Writers change plants' notes as fast as they can until `kill` strikes; then
// the gateway is started again on the same folder and every write that was
// acknowledged must be stored. Gives {missing, acknowledged}.
QPair<int, int> writesAcrossKill(Gateway &gateway, const QString &dataDir, int writers,
                                 const std::function<void()> &kill)
{
    int port = gateway.start();
    const GatewaySession session = ownerOf(dataDir, port);
    QStringList plantIds;
    {
        httplib::Client client("127.0.0.1", port);
        const auto reply = client.Get("/rest/v1/plants?select=id&deleted_at=is.null&limit=" + std::to_string(writers),
                                      headers(session));
        if (!reply || reply->status != 200)
            fail(QStringLiteral("cannot read plants"));
        for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).array())
            plantIds.append(v[QStringLiteral("id")].toString());
    }
    if (plantIds.size() < writers)
        fail(QStringLiteral("too few plants for the writers"));

    std::mutex lock;
    QHash<QString, QString> acknowledged; // plant id -> the last notes acknowledged for it
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            httplib::Client mine("127.0.0.1", port);
            mine.set_keep_alive(true);
            mine.set_read_timeout(10, 0);
            const QString id = plantIds.at(w);
            for (int i = 0; !stop; ++i) {
                const QString notes = QStringLiteral("durable %1/%2").arg(w).arg(i);
                auto h = headers(session);
                h.emplace("Prefer", "return=minimal");
                const auto reply = mine.Patch(("/rest/v1/plants?id=eq." + id).toStdString(), h,
                                              QJsonDocument(QJsonObject{{QStringLiteral("notes"), notes}})
                                                  .toJson(QJsonDocument::Compact)
                                                  .toStdString(),
                                              "application/json");
                if (reply && reply->status >= 200 && reply->status < 300) {
                    std::lock_guard guard(lock);
                    acknowledged.insert(id, notes);
                } else if (!reply) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto &t : threads)
        t.join();
    gateway.stop();

    port = gateway.start();
    const GatewaySession after = ownerOf(dataDir, port);
    httplib::Client client("127.0.0.1", port);
    int missing = 0;
    for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it) {
        const auto reply = client.Get(("/rest/v1/plants?select=notes&id=eq." + it.key()).toStdString(), headers(after));
        const QJsonArray rows =
            reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).array() : QJsonArray();
        // A later write may have landed without its answer reaching the writer;
        // an acknowledged one must never be older than what is stored.
        const QString stored = rows.isEmpty() ? QString() : rows.first()[QStringLiteral("notes")].toString();
        const int storedStep = stored.section(QLatin1Char('/'), 1).toInt();
        const int ackStep = it.value().section(QLatin1Char('/'), 1).toInt();
        if (!stored.startsWith(it.value().section(QLatin1Char('/'), 0, 0)) || storedStep < ackStep)
            ++missing;
    }
    gateway.stop();
    return {missing, int(acknowledged.size())};
}

} // namespace

void benchDurability(const Options &options)
{
    const int writers = options.quick ? 4 : 16;
    QTemporaryDir dir;
    Gateway gateway(dir.path());
    const auto afterGatewayKill = writesAcrossKill(gateway, dir.path(), writers, [&] { gateway.kill9(); });
    row(QStringLiteral("acknowledged writes missing after kill -9 of the gateway"), afterGatewayKill.first,
        QStringLiteral("rows"), QStringLiteral("plants with an acknowledged write"), afterGatewayKill.second,
        QStringLiteral("0"));
    const auto afterServerKill =
        writesAcrossKill(gateway, dir.path(), writers, [&] { ::kill(gateway.serverPid(), SIGKILL); });
    row(QStringLiteral("acknowledged writes missing after kill -9 of PostgreSQL"), afterServerKill.first,
        QStringLiteral("rows"), QStringLiteral("plants with an acknowledged write"), afterServerKill.second,
        QStringLiteral("0"));
    if (afterGatewayKill.first > 0 || afterServerKill.first > 0)
        fail(QStringLiteral("acknowledged writes were lost"));
}
