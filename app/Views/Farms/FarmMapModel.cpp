#include "FarmMapModel.h"

#include "TilmoraConfig.h"
#include "backend/Loopback.h"
#include "backend/NetworkReply.h"
#include "backend/PrivateFiles.h"
#include "backend/RuntimeConfig.h"
#include "shell/Network.h"

#include <QDesktopServices>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>

#include <qcoronetworkreply.h>

#include <memory>

namespace {

// A build URL under the build's backend moves with the backend this run talks
// to (the local backend serves the geocoder and the tiles); any other stays.
QString followingBackend(const char *buildUrl)
{
    const QString url = QString::fromUtf8(buildUrl);
    const QString buildBackend = QString::fromUtf8(TilmoraConfig::kBackendUrl);
    const QString runBackend = RuntimeConfig::current().backendUrl.toString(QUrl::StripTrailingSlash);
    if (!buildBackend.isEmpty() && url.startsWith(buildBackend + u'/'))
        return runBackend + url.mid(buildBackend.size());
    return url;
}

struct GeocodeCache
{
    QHash<QString, QPair<double, double>> coordinates;
    QSet<QString> notFound;
    QString geocoderUrl = followingBackend(TilmoraConfig::kGeocoderUrl);
    QString searchUrl = QString::fromUtf8(TilmoraConfig::kMapsSearchUrl);
};

GeocodeCache &cache()
{
    static GeocodeCache *c = [] {
        auto *made = new GeocodeCache;
        // Where the farms of one account are is nothing the next account should learn.
        PrivateFiles::addSignOutClearer([made] {
            made->coordinates.clear();
            made->notFound.clear();
        });
        return made;
    }();
    return *c;
}

std::optional<double> number(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// The first place of an answer: {"results": [{lat, lon}]} or a bare list of
// places whose lat/lon may be texts.
std::optional<QPair<double, double>> firstPlace(const QJsonDocument &doc)
{
    const QJsonArray places = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("results")).toArray();
    if (places.isEmpty())
        return std::nullopt;
    const QJsonObject place = places.first().toObject();
    const auto lat = number(place.value(QStringLiteral("lat")));
    const auto lon = number(place.value(QStringLiteral("lon")));
    if (!lat || !lon)
        return std::nullopt;
    return QPair<double, double>(*lat, *lon);
}

} // namespace

FarmMapModel::FarmMapModel(QObject *parent) : QObject(parent) {}

void FarmMapModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void FarmMapModel::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    emit addressChanged();
    geocodeAsync();
}

QString FarmMapModel::state() const
{
    if (m_coordinate)
        return QStringLiteral("map");
    // No address is known from the start: there is nothing to ask the geocoder,
    // and a card made without one must not wait for an answer that never comes.
    if (m_address.trimmed().isEmpty())
        return QStringLiteral("nothing");
    if (m_failed)
        return QStringLiteral("notFound");
    return QStringLiteral("loading");
}

QString FarmMapModel::tileUrlTemplate()
{
    return followingBackend(TilmoraConfig::kMapTileUrl);
}

QString FarmMapModel::darkTileUrlTemplate()
{
    return followingBackend(TilmoraConfig::kMapTileUrlDark);
}

QString FarmMapModel::imageryUrlTemplate()
{
    return followingBackend(TilmoraConfig::kMapImageryUrl);
}

void FarmMapModel::setPlace(std::optional<QPair<double, double>> coordinate, bool failed)
{
    m_coordinate = coordinate;
    m_failed = failed;
    emit placeChanged();
}

QCoro::Task<> FarmMapModel::geocodeAsync()
{
    const QString address = m_address;
    GeocodeCache &c = cache();
    if (c.coordinates.contains(address)) {
        setPlace(c.coordinates.value(address), false);
        co_return;
    }
    if (c.notFound.contains(address)) {
        setPlace(std::nullopt, true);
        co_return;
    }
    setPlace(std::nullopt, false);
    if (address.trimmed().isEmpty()) {
        setPlace(std::nullopt, true);
        co_return;
    }
    QPointer self(this);
    QUrl url(c.geocoderUrl);
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(address)), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    useHttp2OnLoopback(request);
    const NetworkReplyPtr reply(appNetwork().get(request));
    co_await qCoro(reply.get()).waitForFinished();
    // The answer fills the cache even when the card has gone meanwhile.
    bool answered = false;
    std::optional<QPair<double, double>> place;
    if (reply && reply->error() == QNetworkReply::NoError) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &parseError);
        if (parseError.error == QJsonParseError::NoError) {
            answered = true;
            place = firstPlace(doc);
        }
    }
    if (place)
        c.coordinates.insert(address, *place);
    else if (answered)
        c.notFound.insert(address);
    if (!self || self->m_address != address)
        co_return;
    setPlace(place, !place);
}

void FarmMapModel::retry()
{
    cache().notFound.remove(m_address);
    setPlace(std::nullopt, false);
    geocodeAsync();
}

QUrl FarmMapModel::searchUrl(const QString &query)
{
    QUrl url(cache().searchUrl);
    url.setPath(QStringLiteral("/"));
    // Fully encoded, so "&", "=", "+" and "#" stay inside the one query item.
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(query)), QUrl::StrictMode);
    return url;
}

void FarmMapModel::openAddressSearch() const
{
    QDesktopServices::openUrl(searchUrl(m_address));
}

void FarmMapModel::openPlace() const
{
    if (!m_coordinate) {
        openAddressSearch();
        return;
    }
    QDesktopServices::openUrl(searchUrl(QString::number(m_coordinate->first, 'f', 6) + QLatin1Char(',') +
                                        QString::number(m_coordinate->second, 'f', 6) + QStringLiteral(" (") + m_name +
                                        QLatin1Char(')')));
}

void FarmMapModel::setGeocoderUrl(const QString &url)
{
    cache().geocoderUrl = url;
}

void FarmMapModel::setMapsSearchUrl(const QString &url)
{
    cache().searchUrl = url;
}

void FarmMapModel::clearCache()
{
    cache().coordinates.clear();
    cache().notFound.clear();
}
