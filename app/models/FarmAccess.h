#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One role through which a member reaches a farm, as `get_farm_access` lists it:
// `access` is "farm" for a role held on this farm only, "organization" for an
// organization-wide one.
struct FarmAccessRole
{
    QString membership_role_id;
    QString role_id;
    QString role_name;
    QString access;
    QString scope_type;

    static FarmAccessRole fromJson(const QJsonObject &o);
    bool operator==(const FarmAccessRole &) const = default;
};

// A member who reaches a farm, with the roles that give it.
struct FarmAccessMember
{
    QString membership_id;
    std::optional<QString> user_id;
    std::optional<QString> display_name;
    std::optional<QString> email;
    bool has_all_farms = false;
    QList<FarmAccessRole> roles;

    static FarmAccessMember fromJson(const QJsonObject &o);
    bool operator==(const FarmAccessMember &) const = default;
};
