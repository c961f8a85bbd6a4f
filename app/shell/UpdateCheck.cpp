#include "UpdateCheck.h"

#include "backend/Decoding.h"
#include "backend/Loopback.h"
#include "backend/NetworkReply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <qcoronetworkreply.h>

namespace {

struct LookupResult
{
    QString version;
    QString trackViewUrl;
    std::optional<QString> releaseNotes;

    static LookupResult fromJson(const QJsonObject &o)
    {
        return {Decode::string(o, QStringLiteral("version")), Decode::string(o, QStringLiteral("trackViewUrl")),
                Decode::optString(o, QStringLiteral("releaseNotes"))};
    }
};

UpdateCheck::Status unavailable(const char *message)
{
    UpdateCheck::Status status;
    status.kind = UpdateCheck::Status::Kind::Unavailable;
    status.message = QString::fromUtf8(message);
    return status;
}

} // namespace

int UpdateCheck::compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare by value without overflow: skip leading zeros, then
            // the longer run is larger, then digit by digit.
            QStringView ra = QStringView(a).mid(i, ei - i);
            QStringView rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra.front() == u'0')
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0')
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QUrl UpdateCheck::lookupUrl(const QString &base, const QString &bundleId)
{
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || bundleId.isEmpty())
        return {};
    if (url.scheme() != QLatin1String("https") &&
        !(url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())))
        return {};
    // The service answers at its fixed "/lookup" path, under whatever path its address has.
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/lookup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("bundleId"), bundleId);
    url.setQuery(query);
    return url;
}

UpdateCheck::Status UpdateCheck::evaluate(const QByteArray &body, const QString &installed)
{
    QList<LookupResult> results;
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isObject())
            return unavailable(kCheckConnection);
        results = Decode::rows<LookupResult>(Decode::array(doc.object(), QStringLiteral("results")));
    } catch (const DecodingError &) {
        return unavailable(kCheckConnection);
    }
    if (results.isEmpty())
        return unavailable(kNotPublished);

    const LookupResult &first = results.first();
    const QUrl page(first.trackViewUrl, QUrl::StrictMode);
    Status status;
    if (compareVersions(first.version, installed) > 0 && page.isValid() && page.scheme() == QLatin1String("https") &&
        !page.host().isEmpty()) {
        status.kind = Status::Kind::Available;
        status.version = first.version;
        status.notes = first.releaseNotes.value_or(QString());
        status.url = page;
    } else {
        status.kind = Status::Kind::UpToDate;
    }
    return status;
}

QCoro::Task<UpdateCheck::Status> UpdateCheck::check(QNetworkAccessManager *network, QString base, QString bundleId,
                                                    QString installed, std::chrono::milliseconds timeout)
{
    const QUrl url = lookupUrl(base, bundleId);
    if (url.isEmpty())
        co_return unavailable(kCouldNotCheck);
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    useHttp2OnLoopback(request);
    const NetworkReplyPtr reply(network->get(request));
    co_await reply.get();
    if (!reply || reply->error() != QNetworkReply::NoError) {
        // A server's error page still carries a body worth reading; only a
        // transport failure ends here.
        if (!reply || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
            co_return unavailable(kCheckConnection);
    }
    co_return evaluate(reply->readAll(), installed);
}
