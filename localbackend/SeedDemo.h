#pragma once

// The demo seeder shared by its parts: the rows it writes, the people and farms
// it makes, and the two demo organizations, each in a file of its own.

#include "Auth.h"
#include "Database.h"
#include "Organizations.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <future>
#include <initializer_list>
#include <map>
#include <sodium.h>
#include <stdexcept>
#include <utility>

namespace demoseed {

const char *const kCredentialsFile = "demo-credentials.txt";

struct Col
{
    const char *name;
    QVariant value;
};

// "($first,$first+1,...)" for one row of `count` values.
inline QString placeholders(qsizetype first, qsizetype count)
{
    QStringList items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        items.append(QLatin1Char('$') + QString::number(first + i));
    return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Rows of one table written as multi-row INSERTs: one statement per few hundred
// rows keeps seeding quick even under the sanitizers.
class RowBatch
{
public:
    explicit RowBatch(const char *table) : m_table(QString::fromLatin1(table)) {}

    void add(QString id, std::initializer_list<Col> cols)
    {
        QStringList names{QStringLiteral("id")};
        m_values.append(std::move(id));
        for (const Col &c : cols) {
            names.append(QString::fromLatin1(c.name));
            m_values.append(c.value);
        }
        if (m_columns.isEmpty())
            m_columns = names;
        else if (names != m_columns)
            throw std::runtime_error("demo seed batch rows differ in their columns");
        ++m_rows;
    }

    void flush(Database &db)
    {
        if (m_rows == 0)
            return;
        const qsizetype width = m_columns.size();
        const qsizetype perStatement = qMax<qsizetype>(1, kMaxParameters / width);
        for (qsizetype first = 0; first < m_rows; first += perStatement) {
            const qsizetype count = qMin(perStatement, m_rows - first);
            // Table and column names come from this file only; values are bound.
            QStringList rows;
            rows.reserve(count);
            for (qsizetype r = 0; r < count; ++r)
                rows.append(placeholders(r * width + 1, width));
            const QString sql = QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") +
                                m_columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES ") +
                                rows.join(QLatin1Char(','));
            db.exec(sql, m_values.mid(first * width, count * width));
        }
        m_values.clear();
        m_rows = 0;
    }

private:
    static constexpr qsizetype kMaxParameters = 60000; // below PostgreSQL's 65535 parameters per statement
    QString m_table;
    QStringList m_columns;
    QVariantList m_values;
    qsizetype m_rows = 0;
};

inline QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

inline QJsonArray strings(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

inline QString day(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

// 16 url-safe characters from 12 random bytes.
inline QString randomPassword()
{
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return QString::fromLatin1(text);
}

inline QString randomPin()
{
    return QStringLiteral("%1").arg(randombytes_uniform(10000), 4, 10, QLatin1Char('0'));
}

inline QString randomToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sizeof bytes * 2 + 1];
    sodium_bin2hex(text, sizeof text, bytes, sizeof bytes);
    return QString::fromLatin1(text);
}

// The sign-in's own hashing, so a demo account answers a wrong password as
// quickly as an unknown e-mail does.
inline QString hashSecret(const QString &secret)
{
    return Auth::hashPassword(secret);
}

// A run of official tags: a fixed prefix and a zero-padded counter, so text
// order is numeric order.
struct TagSeries
{
    QString prefix;
    int width = 5;
    int next = 100;

    QString take() { return prefix + QString::number(next++).rightJustified(width, QLatin1Char('0')); }
};

struct Farm
{
    QString id;
    QString org;
    QString name;
    QString licenseId;
    QString pool;
    TagSeries plantTags;
    TagSeries packageTags;
    QHash<QString, QString> spaces; // name -> id
    QString space(const QString &name) const
    {
        const QString id = spaces.value(name);
        if (id.isEmpty())
            throw std::runtime_error("demo seed refers to an unknown space");
        return id;
    }
};

struct Person
{
    QString userId;
    QString email;
    QString password;
    QString role;
};

// How the plants of one planting carry their tags.
enum class Tagging { None, Lots, Own };

struct Planting
{
    Planting(QString location, QString cultivar, QString stage, int count, int plantedDaysAgo,
             Tagging tagging = Tagging::None, int untagged = 0, bool grouped = true, QString harvestId = {},
             int floweringDaysAgo = -1, int harvestedDaysAgo = 0)
        : location(std::move(location)), cultivar(std::move(cultivar)), stage(std::move(stage)), count(count),
          plantedDaysAgo(plantedDaysAgo), tagging(tagging), untagged(untagged), grouped(grouped),
          harvestId(std::move(harvestId)), floweringDaysAgo(floweringDaysAgo), harvestedDaysAgo(harvestedDaysAgo)
    {
    }

    QString location;
    QString cultivar;
    QString stage;
    int count;
    int plantedDaysAgo;
    Tagging tagging;
    int untagged;         // Own tagging: the last plants still waiting for a tag
    bool grouped;         // false: single plants without a shared batch id
    QString harvestId;    // harvested plants
    int floweringDaysAgo; // -1: not flowering yet
    int harvestedDaysAgo;
};

// A file the demo keeps in storage: its bucket and path there, and the
// program's resource it is copied from.
struct StoredFile
{
    QString bucket;
    QString path;
    QString resource; // a file of the program's resources, or
    QByteArray bytes; // the contents made at seed time
};

class DemoSeeder
{
public:
    // Calendar dates are days of local time, as Database::today() gives them.
    explicit DemoSeeder(Database &db) : m_db(db), m_now(QDateTime::currentDateTimeUtc()), m_today(QDate::currentDate())
    {
    }

    QList<QStringList> run();
    // Files whose rows run() wrote; the caller puts them into the data folder.
    const QList<StoredFile> &files() const { return m_files; }

private:
    // Inserts one row; `id` is made here unless given.
    QString add(const char *table, std::initializer_list<Col> cols, QString id = {})
    {
        if (id.isEmpty())
            id = Database::newId();
        QStringList names{QStringLiteral("id")};
        QVariantList values{id};
        for (const Col &c : cols) {
            names.append(QString::fromLatin1(c.name));
            values.append(c.value);
        }
        put(QString::fromLatin1(table), names, values);
        return id;
    }
    void addNoId(const char *table, std::initializer_list<Col> cols)
    {
        QStringList names;
        QVariantList values;
        for (const Col &c : cols) {
            names.append(QString::fromLatin1(c.name));
            values.append(c.value);
        }
        put(QString::fromLatin1(table), names, values);
    }
    void put(const QString &table, const QStringList &names, const QVariantList &values)
    {
        // Table and column names come from this file only; values are bound.
        const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                            names.join(QLatin1Char(',')) + QStringLiteral(") VALUES ") + placeholders(1, names.size());
        m_db.exec(sql, values);
    }

    // A photo of a record: the stored object, its attachments row and the file.
    void photo(const QString &org, const QString &entityType, const QString &folder, const QString &entityId,
               const QString &userId, const QString &resource, const QString &fileName, const QString &takenAt)
    {
        QFile file(resource);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("The demo photo %1 is missing.").arg(resource).toStdString());
        const qint64 size = file.size();
        const QString path = QStringLiteral("org/") + org + QLatin1Char('/') + folder + QLatin1Char('/') + entityId +
                             QLatin1Char('/') + Database::newId().toUpper() + QStringLiteral(".jpg");
        m_db.exec(QStringLiteral("INSERT INTO storage.objects (bucket_id, name, owner, metadata, created_at) "
                                 "VALUES ('photos', $1, $2::uuid, jsonb_build_object('mimetype', 'image/jpeg', "
                                 "'size', $3::bigint), $4::timestamptz)"),
                  {path, userId, size, takenAt});
        add("attachments", {{"organization_id", org},
                            {"entity_type", entityType},
                            {"entity_id", entityId},
                            {"storage_path", path},
                            {"file_name", fileName},
                            {"content_type", QStringLiteral("image/jpeg")},
                            {"size_bytes", size},
                            {"uploaded_by", userId},
                            {"created_at", takenAt}});
        m_files.append({QStringLiteral("photos"), path, resource, {}});
    }

    QString at(int daysAgo, int hour = 9, int minute = 0) const
    {
        return Database::stamp(QDateTime(m_now.date().addDays(-daysAgo), QTime(hour, minute), Qt::UTC));
    }
    QString hoursFromNow(double hours) const { return Database::stamp(m_now.addSecs(qint64(hours * 3600))); }
    QString daysAgo(int days) const { return day(m_today.addDays(-days)); }
    QString daysAhead(int days) const { return day(m_today.addDays(days)); }

    void startHashing();
    QString hashOf(const QString &owner);
    QString organization(const QString &name);
    QHash<QString, QString> roles(const QString &org);
    Person person(const QString &email, const QString &name, const QString &locale, bool withPassword = true);
    QString member(const QString &org, const Person &p, const QString &roleId, const QVariant &farmScope = {});
    void emailTemplates(const QString &org);
    Farm farm(const QString &org, const QString &name, const QString &city, const QString &licenseNumber,
              const QString &licenseType, const QString &plantPrefix, const QString &packagePrefix, int daysOld);
    QString space(Farm &f, const QString &name, const QString &type, const QStringList &purposes,
                  const QString &parent = {}, std::initializer_list<Col> extra = {});
    QString cultivar(const QString &org, const QVariant &farm, const QString &name, const QString &category);
    QStringList plant(Farm &f, const Planting &p);
    void tag(const Farm &f, const QString &uid, const QString &type, const QString &status,
             const QString &entityType = {}, const QString &entityId = {}, int assignedDaysAgo = 0);
    void spareTags(Farm &f, int plantCount, int packageCount);

    void greenValley();
    void riverbend();

    Database &m_db;
    QDateTime m_now;
    QDate m_today;
    QHash<QString, QString> m_orgCodes;  // org id -> internal code prefix
    QHash<QString, int> m_plantCounters; // org id -> last internal code number
    QString m_actor;                     // who the history rows name
    QList<Person> m_people;              // in credentials order
    QString m_crewPin;
    QString m_crewLine;
    QList<StoredFile> m_files;
    std::map<QString, QString> m_passwords;           // e-mail -> password
    std::map<QString, std::future<QString>> m_hashes; // e-mail (or the PIN's owner) -> hash
    RowBatch m_tags{"tag_inventory"};                 // nothing refers to tags by key: written at the end
    RowBatch m_events{"plant_events"};                // written after every plant exists
};

} // namespace demoseed
