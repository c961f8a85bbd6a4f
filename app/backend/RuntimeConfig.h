#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// Which backend this run talks to. The build's values are the defaults; the
// environment (TL_BACKEND_URL, TL_PUBLISHABLE_KEY, TL_UPDATE_LOOKUP_URL) and
// then the command line (--backend-url, --publishable-key, --update-lookup-url)
// override them, so one build can serve any backend.
struct RuntimeConfig
{
    QUrl backendUrl;
    QString publishableKey;
    QUrl updateLookupUrl;

    static RuntimeConfig fromBuild();

    // Applies the environment, then the parsed option values (empty = not given)
    // over `base`. A backend URL that moves while the lookup URL is not given
    // carries the lookup along when the base lookup lay at or under the base backend.
    // Throws std::invalid_argument with a readable sentence for an unusable URL
    // (https only, plain http only for loopback hosts).
    struct Overrides
    {
        QString backendUrl;
        QString publishableKey;
        QString updateLookupUrl;
    };
    static RuntimeConfig resolve(const RuntimeConfig &base, const QProcessEnvironment &environment,
                                 const Overrides &options);

    // The configuration of this process: the build's until setCurrent() is called.
    static const RuntimeConfig &current();
    static void setCurrent(const RuntimeConfig &config);
};
