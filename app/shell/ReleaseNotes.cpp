#include "ReleaseNotes.h"

#include "Formatting.h"
#include "SettingsKeys.h"
#include "TilmoraConfig.h"
#include "backend/Decoding.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

ReleaseNote ReleaseNote::fromJson(const QJsonObject &o)
{
    return {Decode::string(o, QStringLiteral("version")), Decode::string(o, QStringLiteral("date")),
            Decode::string(o, QStringLiteral("title")), Decode::stringArray(o, QStringLiteral("items"))};
}

QString ReleaseNote::formattedDate(const QLocale &locale) const
{
    const QDate parsed = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid())
        return date;
    return DateText::abbreviatedDay(parsed, locale);
}

QList<ReleaseNote> ReleaseNotes::parse(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return {};
    try {
        return Decode::rows<ReleaseNote>(Decode::array(doc.object(), QStringLiteral("releases")));
    } catch (const DecodingError &e) {
        qWarning("Release notes not read: %s", qPrintable(e.description()));
        return {};
    }
}

const QList<ReleaseNote> &ReleaseNotes::all()
{
    static const QList<ReleaseNote> releases = [] {
        QFile file(QString::fromLatin1(kResource));
        if (!file.open(QIODevice::ReadOnly))
            return QList<ReleaseNote>();
        return parse(file.readAll());
    }();
    return releases;
}

QString ReleaseNotes::installedVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QString::fromLatin1(TilmoraConfig::kAppVersion) : version;
}

std::optional<ReleaseNote> ReleaseNotes::currentRelease(const QList<ReleaseNote> &releases, const QString &installed)
{
    for (const ReleaseNote &note : releases) {
        if (note.version == installed)
            return note;
    }
    return std::nullopt;
}

bool ReleaseNotes::hasUnseenRelease(const QList<ReleaseNote> &releases, const QString &installed,
                                    const QSettings &settings)
{
    const auto current = currentRelease(releases, installed);
    if (!current)
        return false;
    const QVariant seen = settings.value(SettingsKeys::kWhatsNewLastSeenVersion);
    return !seen.isValid() || seen.toString() != current->version;
}

void ReleaseNotes::markSeen(const QString &installed, QSettings &settings)
{
    settings.setValue(SettingsKeys::kWhatsNewLastSeenVersion, installed);
}
