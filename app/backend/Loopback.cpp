#include "Loopback.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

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
    if (url.scheme() != QLatin1String("http") || !isLoopbackHost(url.host()))
        return;
    request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
    request.setAttribute(QNetworkRequest::Http2CleartextAllowedAttribute, true);
}
