#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A farm's Metrc tag set (one per licence), a row of `tag_pools`. Read only.
struct TagPool
{
    struct LicenseRef
    {
        std::optional<QString> license_number;
        std::optional<QString> license_type;

        static LicenseRef fromJson(const QJsonObject &o);
        bool operator==(const LicenseRef &) const = default;
    };

    QString id;
    QString premises_id;
    std::optional<QString> license_id;
    QString name;
    bool is_default = false;
    std::optional<LicenseRef> license;

    static TagPool fromJson(const QJsonObject &o);
    bool operator==(const TagPool &) const = default;
    // The name as a person reads it: the server names a farm's default set after
    // its license ("CCL19-0001234 tags"), which reads in the session's language;
    // any other name is shown as typed.
    QString shownName() const;
};

size_t qHash(const TagPool::LicenseRef &license, size_t seed = 0);
size_t qHash(const TagPool &pool, size_t seed = 0);
