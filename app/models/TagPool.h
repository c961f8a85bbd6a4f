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
};

size_t qHash(const TagPool::LicenseRef &license, size_t seed = 0);
size_t qHash(const TagPool &pool, size_t seed = 0);
