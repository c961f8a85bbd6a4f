#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A farm (licensed premises), a row of `premises`.
struct Premises
{
    QString id;
    QString name;
    std::optional<QString> city;
    std::optional<QString> state;
    std::optional<QString> jurisdiction;
    std::optional<QString> address_line1;
    std::optional<QString> postal_code;
    std::optional<bool> is_active;

    static Premises fromJson(const QJsonObject &o);
    QJsonObject toJson() const;

    // City and state, the absent or empty ones left out, joined with ", ".
    QString cityState() const;
    // Street, city, state and postal code, joined the same way.
    QString fullAddress() const;

    bool operator==(const Premises &) const = default;
};
