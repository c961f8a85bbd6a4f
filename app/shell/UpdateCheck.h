#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Asks the configured lookup service whether a newer build is published.
namespace UpdateCheck {

// The identifier the lookup service knows this app by.
inline constexpr const char *kBundleIdentifier = "com.tilmora.Tilmora";

struct Status
{
    enum class Kind { Idle, Checking, UpToDate, Available, Unavailable };
    Kind kind = Kind::Idle;
    QString version; // Available: the published version
    QString notes;   // Available: the published notes, possibly empty
    QUrl url;        // Available: the store page, always https
    QString message; // Unavailable: the source text of the message (translated when shown)

    bool operator==(const Status &) const = default;
};

inline constexpr const char *kCouldNotCheck = "Couldn't check for updates.";
inline constexpr const char *kCheckConnection = "Couldn't check for updates. Check your connection and try again.";
inline constexpr const char *kNotPublished =
    "This build isn't on the App Store yet. TestFlight builds update through the TestFlight app.";

// Natural order of version texts: digit runs compare by value, other
// characters as characters ("1.10" after "1.9", "2.0.1" after "2.0").
int compareVersions(const QString &a, const QString &b);

// The lookup request for an app: "/lookup?bundleId=<id>" under the lookup
// service's address, or an empty URL when that address is unusable (not
// https, except on the loopback host).
QUrl lookupUrl(const QString &base, const QString &bundleId);

// The status an answer body gives against the installed version. A store page
// is offered only as an https address.
Status evaluate(const QByteArray &body, const QString &installed);

// How long the lookup may take before it counts as failed.
inline constexpr std::chrono::milliseconds kLookupTimeout{60000};

// The whole check; never throws.
QCoro::Task<Status> check(QNetworkAccessManager *network, QString base, QString bundleId, QString installed,
                          std::chrono::milliseconds timeout = kLookupTimeout);

} // namespace UpdateCheck
