#include "Seed.h"
#include "SeedDemo.h"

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

#include <sodium.h>

#include <future>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>

using namespace demoseed;

QString DemoSeeder::organization(const QString &name)
{
    // A minute apart, so "the first organization" (for --plants) is the first made.
    return add("organizations", {{"name", name}, {"created_at", at(400, 9, int(m_orgCodes.size()))}});
}

QHash<QString, QString> DemoSeeder::roles(const QString &org)
{
    return Organizations::addStandardRoles(m_db, org, at(400));
}

Person DemoSeeder::person(const QString &email, const QString &name, const QString &locale, bool withPassword)
{
    Person p;
    p.email = email;
    if (withPassword) {
        const auto it = m_passwords.find(email);
        if (it == m_passwords.end())
            throw std::runtime_error("demo seed has no password for a person");
        p.password = it->second;
    }
    p.userId = add("auth.users", {{"email", email},
                                  {"encrypted_password", withPassword ? QVariant(hashOf(email)) : QVariant()},
                                  {"email_confirmed_at", at(400)},
                                  {"created_at", at(400)}});
    addNoId("user_profiles",
            {{"id", p.userId}, {"display_name", name}, {"email", email}, {"preferred_locale", locale}});
    return p;
}

QString DemoSeeder::member(const QString &org, const Person &p, const QString &roleId, const QVariant &farmScope)
{
    const QString membership =
        add("organization_memberships", {{"organization_id", org}, {"user_id", p.userId}, {"created_at", at(380)}});
    add("membership_roles", {{"membership_id", membership}, {"role_id", roleId}, {"resource_scope_id", farmScope}});
    return membership;
}

void DemoSeeder::emailTemplates(const QString &org)
{
    struct Template
    {
        const char *key;
        const char *subject;
        const char *body;
    };
    static const Template templates[] = {
        {"invite", "{{ inviter_name }} invited you to {{ org_name }}",
         "Hello,\n\n{{ inviter_name }} invited you to join {{ org_name }} as {{ role_name }}.\n\n{{ invite_url }}\n\n"
         "This invitation expires on {{ expires_at }}."},
        {"welcome", "Welcome to {{ org_name }}",
         "Hi {{ recipient_name }},\n\nYou are now a member of {{ org_name }}.\n\n{{ app_url }}"},
        {"certificate_reminder", "{{ certificate_title }} expires {{ days_label }}",
         "Hi {{ recipient_name }},\n\n{{ certificate_title }} of {{ org_name }} expires on {{ expiration_date }} "
         "({{ days_label }}).\n\n{{ app_url }}"},
        {"certificate_expired", "{{ certificate_title }} has expired",
         "Hi {{ recipient_name }},\n\n{{ certificate_title }} of {{ org_name }} expired on {{ expiration_date }}."
         "\n\n{{ app_url }}"},
        {"notice", "{{ title }}", "Hi {{ recipient_name }},\n\n{{ message }}\n\n{{ sender_name }}, {{ org_name }}"},
        {"metrc_queue", "{{ title }}",
         "Hi {{ recipient_name }},\n\n{{ body }}\n\n{{ premises_name }}: {{ due_line }}\n\n{{ queue_url }}"},
        {"water_report_due", "{{ title }}",
         "Hi {{ recipient_name }},\n\n{{ body }}\n\n{{ premises_name }}\n\n{{ farm_url }}"},
    };
    for (const Template &t : templates)
        add("email_templates", {{"organization_id", org},
                                {"key", QString::fromLatin1(t.key)},
                                {"subject", QString::fromLatin1(t.subject)},
                                {"body", QString::fromLatin1(t.body)}});
}

Farm DemoSeeder::farm(const QString &org, const QString &name, const QString &city, const QString &licenseNumber,
                      const QString &licenseType, const QString &plantPrefix, const QString &packagePrefix, int daysOld)
{
    Farm f;
    f.id = Database::newId();
    f.org = org;
    f.name = name;
    f.plantTags.prefix = plantPrefix;
    f.packageTags.prefix = packagePrefix;
    f.licenseId = add("licenses", {{"organization_id", org},
                                   {"premises_id", f.id},
                                   {"license_number", licenseNumber},
                                   {"license_type", licenseType},
                                   {"created_at", at(daysOld)}});
    add("premises",
        {{"organization_id", org},
         {"license_id", f.licenseId},
         {"name", name},
         {"address_line1", QStringLiteral("%1 County Road %2").arg(100 + daysOld).arg(daysOld % 40 + 3)},
         {"city", city},
         {"state", QStringLiteral("CA")},
         {"postal_code", QStringLiteral("95%1").arg(400 + daysOld % 500)},
         {"jurisdiction", QStringLiteral("California")},
         {"is_active", 1},
         {"created_at", at(daysOld)}},
        f.id);
    f.pool = add("tag_pools", {{"organization_id", org},
                               {"premises_id", f.id},
                               {"license_id", f.licenseId},
                               {"name", QStringLiteral("%1 tags").arg(licenseNumber)},
                               {"is_default", 1},
                               {"created_at", at(daysOld)}});
    return f;
}

QString DemoSeeder::space(Farm &f, const QString &name, const QString &type, const QStringList &purposes,
                          const QString &parent, std::initializer_list<Col> extra)
{
    QStringList names{QStringLiteral("id"),        QStringLiteral("organization_id"), QStringLiteral("premises_id"),
                      QStringLiteral("name"),      QStringLiteral("location_type"),   QStringLiteral("purposes"),
                      QStringLiteral("parent_id"), QStringLiteral("created_at")};
    const QString id = Database::newId();
    QVariantList values{id,     f.org, f.id, name, type, purposes, parent.isEmpty() ? QVariant() : QVariant(parent),
                        at(300)};
    for (const Col &c : extra) {
        names.append(QString::fromLatin1(c.name));
        values.append(c.value);
    }
    put(QStringLiteral("locations"), names, values);
    f.spaces.insert(name, id);
    return id;
}

QString DemoSeeder::cultivar(const QString &org, const QVariant &farm, const QString &name, const QString &category)
{
    return add("cultivars", {{"organization_id", org},
                             {"premises_id", farm},
                             {"name", name},
                             {"category", category},
                             {"is_active", 1},
                             {"created_at", at(300)}});
}

void DemoSeeder::tag(const Farm &f, const QString &uid, const QString &type, const QString &status,
                     const QString &entityType, const QString &entityId, int assignedDaysAgo)
{
    const bool assigned = status == QLatin1String("assigned");
    m_tags.add(Database::newId(), {{"organization_id", f.org},
                                   {"premises_id", f.id},
                                   {"tag_pool_id", f.pool},
                                   {"uid", uid},
                                   {"tag_type", type},
                                   {"status", status},
                                   {"assigned_entity_type", entityType.isEmpty() ? QVariant() : QVariant(entityType)},
                                   {"assigned_entity_id", entityId.isEmpty() ? QVariant() : QVariant(entityId)},
                                   {"received_date", daysAgo(120)},
                                   {"issued_by", m_actor},
                                   {"issued_at", at(120, 10)},
                                   {"assigned_by", assigned ? QVariant(m_actor) : QVariant()},
                                   {"assigned_at", assigned ? QVariant(at(assignedDaysAgo, 11)) : QVariant()}});
}

void DemoSeeder::spareTags(Farm &f, int plantCount, int packageCount)
{
    for (int i = 0; i < plantCount; ++i)
        tag(f, f.plantTags.take(), QStringLiteral("plant"), QStringLiteral("available"));
    for (int i = 0; i < packageCount; ++i)
        tag(f, f.packageTags.take(), QStringLiteral("package"), QStringLiteral("available"));
}

// Plants of one planting, with their lots, tags, history entry and events.
QStringList DemoSeeder::plant(Farm &f, const Planting &p)
{
    const QString batch = p.grouped ? Database::newId() : QString();
    const QString planted = daysAgo(p.plantedDaysAgo);
    QString lotId;
    int inLot = 0;
    QStringList ids;
    RowBatch plants("plants");
    const QString operation =
        add("history_operations", {{"organization_id", f.org},
                                   {"premises_id", f.id},
                                   {"kind", QStringLiteral("plant")},
                                   {"type", QStringLiteral("planted")},
                                   {"occurred_at", at(p.plantedDaysAgo, 8)},
                                   {"actor_id", m_actor},
                                   {"plant_count", p.count},
                                   {"lot_count", p.tagging == Tagging::Lots ? (p.count + 99) / 100 : 0},
                                   {"to_location", f.spaces.key(p.location)},
                                   {"to_stage", p.stage},
                                   {"source", QStringLiteral("mac")},
                                   {"undoable", 0}});
    for (int i = 0; i < p.count; ++i) {
        const QString id = Database::newId();
        QVariant ownTag;
        if (p.tagging == Tagging::Lots && inLot == 0) {
            const QString lotTag = f.plantTags.take();
            lotId = add("plant_lots", {{"organization_id", f.org},
                                       {"premises_id", f.id},
                                       {"location_id", p.location},
                                       {"official_uid", lotTag},
                                       {"lifecycle_stage", p.stage},
                                       {"tag_pool_id", f.pool},
                                       {"created_at", at(p.plantedDaysAgo, 8)}});
            tag(f, lotTag, QStringLiteral("plant"), QStringLiteral("assigned"), QStringLiteral("plant_lot"), lotId,
                p.plantedDaysAgo);
        }
        if (p.tagging == Tagging::Lots)
            inLot = (inLot + 1) % 100;
        if (p.tagging == Tagging::Own && i < p.count - p.untagged)
            ownTag = f.plantTags.take();

        const int number = ++m_plantCounters[f.org];
        const bool harvested = !p.harvestId.isEmpty();
        const bool destroyed = p.stage == QLatin1String("destroyed");
        plants.add(
            id,
            {{"organization_id", f.org},
             {"premises_id", f.id},
             {"location_id", p.location},
             {"origin_location_id", p.location},
             {"cultivar_id", p.cultivar.isEmpty() ? QVariant() : QVariant(p.cultivar)},
             {"batch_id", batch.isEmpty() ? QVariant() : QVariant(batch)},
             {"lot_id", p.tagging == Tagging::Lots ? QVariant(lotId) : QVariant()},
             {"official_uid", ownTag},
             {"internal_code",
              QStringLiteral("%1-%2").arg(m_orgCodes.value(f.org)).arg(number, 5, 10, QLatin1Char('0'))},
             {"lifecycle_stage", p.stage},
             {"source_type", p.stage == QLatin1String("seed") ? QStringLiteral("seed") : QStringLiteral("clone")},
             {"planting_date", planted},
             {"flowering_date", p.floweringDaysAgo >= 0 ? QVariant(daysAgo(p.floweringDaysAgo)) : QVariant()},
             {"harvest_date", harvested ? QVariant(daysAgo(p.harvestedDaysAgo)) : QVariant()},
             {"destruction_date", destroyed ? QVariant(daysAgo(2)) : QVariant()},
             {"created_at",
              Database::stamp(QDateTime(m_now.date().addDays(-p.plantedDaysAgo), QTime(8, 0), Qt::UTC).addMSecs(i))},
             {"tag_pool_id", f.pool},
             {"harvest_id", harvested ? QVariant(p.harvestId) : QVariant()}});
        if (ownTag.isValid())
            tag(f, ownTag.toString(), QStringLiteral("plant"), QStringLiteral("assigned"), QStringLiteral("plant"), id,
                p.plantedDaysAgo);
        m_events.add(Database::newId(), {{"organization_id", f.org},
                                         {"premises_id", f.id},
                                         {"plant_id", id},
                                         {"operation_id", operation},
                                         {"event_type", QStringLiteral("planted")},
                                         {"to_stage", p.stage},
                                         {"to_location_id", p.location},
                                         {"source", QStringLiteral("mac")},
                                         {"actor_id", m_actor},
                                         {"occurred_at", at(p.plantedDaysAgo, 8)},
                                         {"lot_level", p.tagging == Tagging::Lots ? 1 : 0},
                                         {"bulk_plant_count", p.count}});
        ids.append(id);
    }
    plants.flush(m_db);
    return ids;
}

const char *const kPasswordEmails[] = {"owner@greenvalley.example", "manager@greenvalley.example",
                                       "grower@greenvalley.example", "viewer@greenvalley.example",
                                       "owner@riverbend.example"};

// Argon2id at interactive limits costs a good tenth of a second per secret:
// hash them all at once, while the rows are written.
void DemoSeeder::startHashing()
{
    const auto hashLater = [](const QString &secret) {
        return std::async(std::launch::async, [secret] { return hashSecret(secret); });
    };
    for (const char *email : kPasswordEmails) {
        const QString password = randomPassword();
        m_passwords.emplace(QString::fromLatin1(email), password);
        m_hashes.emplace(QString::fromLatin1(email), hashLater(password));
    }
    m_crewPin = randomPin();
    m_hashes.emplace(QStringLiteral("crew"), hashLater(m_crewPin));
}

QString DemoSeeder::hashOf(const QString &owner)
{
    const auto it = m_hashes.find(owner);
    if (it == m_hashes.end())
        throw std::runtime_error("demo seed has no secret for a person");
    return it->second.get();
}

QList<QStringList> DemoSeeder::run()
{
    startHashing();
    greenValley();
    riverbend();
    m_tags.flush(m_db);
    m_events.flush(m_db);
    seedHistory(m_db, m_people.first().userId);

    QList<QStringList> lines;
    for (const Person &p : std::as_const(m_people))
        lines.append({p.email, p.password, p.role});
    lines.append(m_crewLine.split(QLatin1Char(' ')));
    return lines;
}

namespace {

void writeCredentials(const QString &path, const QList<QStringList> &lines)
{
    // A stale file from an earlier data folder must not keep other passwords around.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error(QStringLiteral("Can't write %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray text;
    for (const QStringList &line : lines)
        text += line.join(QLatin1Char(' ')).toUtf8() + '\n';
    if (file.write(text) != text.size() || !file.flush())
        throw std::runtime_error(QStringLiteral("Can't write %1: %2").arg(path, file.errorString()).toStdString());
    sodium_memzero(text.data(), size_t(text.size()));
}

// The demo's stored files, where the gateway's storage keeps them.
void writeStoredFiles(const QString &root, const QList<StoredFile> &files)
{
    for (const StoredFile &f : files) {
        const QString target = root + QLatin1Char('/') + f.bucket + QLatin1Char('/') + f.path;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        bool written = false;
        if (f.resource.isEmpty()) {
            QFile out(target);
            written = out.open(QIODevice::WriteOnly) && out.write(f.bytes) == f.bytes.size();
        } else {
            written = QFile::copy(f.resource, target);
        }
        if (!written)
            throw std::runtime_error(QStringLiteral("Can't write %1.").arg(target).toStdString());
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace

void seedDemo(Database &db, const QString &dataDir)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start.");
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kCredentialsFile));
    Database::Transaction transaction(db);
    DemoSeeder seeder(db);
    const QList<QStringList> lines = seeder.run();
    seedDocuments(db, dataDir);
    seedDiagnoses(db, dataDir);
    // Written before the commit: a seed whose passwords nobody can read is useless.
    writeCredentials(path, lines);
    writeStoredFiles(QDir(dataDir).filePath(QStringLiteral("storage")), seeder.files());
    try {
        transaction.commit();
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}
