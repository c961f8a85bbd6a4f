// Edge functions called without a sign-in: the map cards' place search and the
// update check's version lookup. Neither touches the database.

#include "MapTiles.h"
#include "Registry.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The map cards' place search: the built-in gazetteer, so farm maps work offline.
FunctionReply geocode(FunctionCall &call)
{
    return {200, MapTiles::geocode(call.body.value(QStringLiteral("q")).toString())};
}

// The update check reads a store-style lookup answer. The running version is
// the current one, so a local run always reports "up to date".
FunctionReply appVersion(FunctionCall &)
{
    const QJsonObject release{{QStringLiteral("version"), QStringLiteral(TL_APP_VERSION)},
                              {QStringLiteral("trackViewUrl"), QStringLiteral("https://tilmora.example/download")}};
    return {200, QJsonObject{{QStringLiteral("resultCount"), 1}, {QStringLiteral("results"), QJsonArray{release}}}};
}

} // namespace

void registerPublicFunctions(Registry &registry)
{
    registry.addPublicFunction(QStringLiteral("geocode"), &geocode);
    registry.addPublicFunction(QStringLiteral("app-version"), &appVersion);
}
