#include "AppInstanceChannel.h"

#include "WidgetSnapshotStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace {
const QString kOpen = QStringLiteral("open");
// The options the board passes on, and the keys they are kept under.
const QList<QPair<QString, QString>> kLaunchOptions = {
    {QStringLiteral("backendUrl"), QStringLiteral("backend-url")},
    {QStringLiteral("publishableKey"), QStringLiteral("publishable-key")},
    {QStringLiteral("updateLookupUrl"), QStringLiteral("update-lookup-url")}};
// A stored value is passed on only when it is a plain line of modest length.
constexpr int kMaxLaunchValue = 2048;
} // namespace

QString AppInstanceChannel::socketPath()
{
    // The runtime folder is the user's own (0700), made per session; without
    // one, the user's private data folder stands in.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = WidgetSnapshotStore::folder();
    return folder + QStringLiteral("/tilmora-app.socket");
}

QString AppInstanceChannel::lockPath(const QString &socketPath)
{
    return socketPath + QStringLiteral(".lock");
}

QByteArray AppInstanceChannel::encodeRequest(const QString &widgetKind)
{
    return QJsonDocument(QJsonObject{{kOpen, widgetKind}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QString> AppInstanceChannel::decodeRequest(const QByteArray &line)
{
    if (line.size() > kMaxRequestBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue open = doc.object().value(kOpen);
    if (!open.isString())
        return std::nullopt;
    static const QRegularExpression kind(QStringLiteral("^[A-Za-z0-9]{0,64}$"));
    const QString name = open.toString();
    if (!kind.match(name).hasMatch())
        return std::nullopt;
    return name;
}

bool AppInstanceChannel::sendToRunning(const QString &widgetKind, const QString &path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // An app that is just starting holds its lock a moment before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(int(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
            socket.write(encodeRequest(widgetKind));
            if (!socket.waitForBytesWritten(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
                return false;
            QByteArray answer;
            while (!answer.contains('\n') && clock.elapsed() < timeoutMs &&
                   socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
                answer += socket.readAll();
            return answer.startsWith("ok");
        }
        if (clock.elapsed() >= timeoutMs || !QFile::exists(lockPath(path)))
            return false;
        QThread::msleep(100);
    }
}

QString AppInstanceChannel::launchSettingsPath()
{
    return WidgetSnapshotStore::folder() + QStringLiteral("/app-launch.conf");
}

void AppInstanceChannel::saveLaunchSettings(const QString &backendUrl, const QString &publishableKey,
                                            const QString &updateLookupUrl)
{
    const QString folder = WidgetSnapshotStore::folder();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(launchSettingsPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QJsonObject values{{kLaunchOptions[0].first, backendUrl},
                             {kLaunchOptions[1].first, publishableKey},
                             {kLaunchOptions[2].first, updateLookupUrl}};
    file.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
    file.commit();
}

QStringList AppInstanceChannel::launchArguments()
{
    QFile file(launchSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject values = QJsonDocument::fromJson(file.read(16 * 1024)).object();
    QStringList out;
    for (const auto &[key, option] : kLaunchOptions) {
        const QString value = values.value(key).toString();
        if (value.isEmpty() || value.size() > kMaxLaunchValue || value.contains(u'\n'))
            continue;
        // One argument with "=", so a value can never read as an option of its own.
        out.append(QStringLiteral("--") + option + u'=' + value);
    }
    return out;
}
