#include "RuntimeConfig.h"

#include "SupabaseClient.h"
#include "TilmoraConfig.h"

#include <optional>
#include <stdexcept>

namespace {

std::optional<RuntimeConfig> &stored()
{
    static std::optional<RuntimeConfig> config;
    return config;
}

QUrl checkedUrl(const QString &text, const char *what)
{
    try {
        return SupabaseClient::checkedBaseUrl(QUrl(text.trimmed(), QUrl::StrictMode));
    } catch (const std::invalid_argument &error) {
        throw std::invalid_argument(std::string(what) + " \"" + text.toStdString() + "\": " + error.what());
    }
}

// The value of an override: the option, else the environment, else nothing.
QString pick(const QString &option, const QProcessEnvironment &environment, const char *variable)
{
    if (!option.isEmpty())
        return option;
    return environment.value(QString::fromLatin1(variable));
}

} // namespace

RuntimeConfig RuntimeConfig::fromBuild()
{
    return RuntimeConfig{QUrl(QString::fromUtf8(TilmoraConfig::kBackendUrl)),
                         QString::fromUtf8(TilmoraConfig::kPublishableKey),
                         QUrl(QString::fromUtf8(TilmoraConfig::kUpdateLookupUrl))};
}

RuntimeConfig RuntimeConfig::resolve(const RuntimeConfig &base, const QProcessEnvironment &environment,
                                     const Overrides &options)
{
    RuntimeConfig config = base;
    const QString backend = pick(options.backendUrl, environment, "TL_BACKEND_URL");
    const QString key = pick(options.publishableKey, environment, "TL_PUBLISHABLE_KEY");
    const QString lookup = pick(options.updateLookupUrl, environment, "TL_UPDATE_LOOKUP_URL");

    if (!backend.isEmpty()) {
        config.backendUrl = checkedUrl(backend, "backend URL");
        const QString baseBackend = base.backendUrl.toString(QUrl::StripTrailingSlash);
        const QString baseLookup = base.updateLookupUrl.toString(QUrl::StripTrailingSlash);
        if (lookup.isEmpty() && (baseLookup == baseBackend || baseLookup.startsWith(baseBackend + u'/')))
            config.updateLookupUrl =
                QUrl(config.backendUrl.toString(QUrl::StripTrailingSlash) + baseLookup.mid(baseBackend.size()));
    }
    if (!lookup.isEmpty())
        config.updateLookupUrl = checkedUrl(lookup, "update lookup URL");
    if (!key.trimmed().isEmpty())
        config.publishableKey = key.trimmed();
    return config;
}

const RuntimeConfig &RuntimeConfig::current()
{
    auto &config = stored();
    if (!config)
        config = fromBuild();
    return *config;
}

void RuntimeConfig::setCurrent(const RuntimeConfig &config)
{
    stored() = config;
}
