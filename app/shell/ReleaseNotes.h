#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

// The notes of one release, as the app ships them.
struct ReleaseNote
{
    QString version;
    QString date; // "yyyy-MM-dd"
    QString title;
    QStringList items;

    static ReleaseNote fromJson(const QJsonObject &o);
    // The date in the locale's abbreviated style, or `date` unchanged when it
    // is not "yyyy-MM-dd".
    QString formattedDate(const QLocale &locale = QLocale()) const;
};

// The release notes shipped with the app as the ReleaseNotes JSON resource.
namespace ReleaseNotes {
inline constexpr const char *kResource = ":/Tilmora/ReleaseNotes.json"; // app/Views/ReleaseNotes.json

// All releases of a notes file, in file order; empty when any part of it does
// not decode (all or nothing).
QList<ReleaseNote> parse(const QByteArray &json);

// The shipped releases, read once per process.
const QList<ReleaseNote> &all();
QString installedVersion();

std::optional<ReleaseNote> currentRelease(const QList<ReleaseNote> &releases, const QString &installed);
bool hasUnseenRelease(const QList<ReleaseNote> &releases, const QString &installed, const QSettings &settings);
void markSeen(const QString &installed, QSettings &settings);
} // namespace ReleaseNotes
