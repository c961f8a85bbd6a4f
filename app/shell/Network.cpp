#include "Network.h"

#include <QNetworkAccessManager>

QNetworkAccessManager &appNetwork()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return *manager;
}
