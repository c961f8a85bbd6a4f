#include "Loopback.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <atomic>

namespace {

std::atomic<int> http1Holds{0};

} // namespace

LoopbackHttp1Hold::LoopbackHttp1Hold()
{
    ++http1Holds;
}

LoopbackHttp1Hold::~LoopbackHttp1Hold()
{
    --http1Holds;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void useHttp2OnLoopback(QNetworkRequest &request)
{
    const QUrl url = request.url();
    if (http1Holds > 0 || url.scheme() != QLatin1String("http") || !isLoopbackHost(url.host()))
        return;
    request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
    request.setAttribute(QNetworkRequest::Http2CleartextAllowedAttribute, true);
}
