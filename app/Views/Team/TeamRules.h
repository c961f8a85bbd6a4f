#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The team screens' rules that need no backend: the invitation's default role,
// the role editor's difference, the notice's trimming and reply, and the
// grouping of the permission catalogue.
namespace TeamRules {

struct Role
{
    QString id;
    QString name;
    QString description;
};

// Roles as the sheets receive them from QML: [{id, name, description}].
QList<Role> rolesFrom(const QVariantList &rows);
// Those rows in the order a person reads them: by the name the app shows, in
// the app's language ("Cultivador" before "Gerente", whatever their English).
QVariantList sortedByShownName(QVariantList rows);

// Whom a role is offered for: an organization-wide invitation, or access to one
// farm (which also prefers a manager's role).
enum class RoleScope { Organization, Farm };

// The first role whose lower-cased name contains "field", "employee", "worker"
// or "operator" (for a farm also "manager"), in the list's order; else the
// first role; none for no roles.
std::optional<QString> defaultRoleId(const QList<Role> &roles, RoleScope scope = RoleScope::Organization);

struct RoleDiff
{
    QStringList add;    // in the order of `roles`
    QStringList remove; // in the order of `assigned`
};
RoleDiff roleDiff(const QList<Role> &roles, const QStringList &assigned, const QSet<QString> &selected);

// Spaces (Unicode category Zs) and tabs removed at both ends; line breaks kept.
QString trimSpaces(const QString &text);
// Whether a notice text holds anything once spaces, tabs and line breaks are gone.
bool hasContent(const QString &text);
// The number of members a notice reached: the reply trimmed of white space, then
// an optional sign and ASCII digits within 64 bits; none for anything else.
std::optional<qint64> parseCount(const QByteArray &reply);

struct Permission
{
    QString id;
    QString key;
    QString module;
    QString description;
    bool highRisk = false;
};
struct Module
{
    QString module;
    QList<Permission> items;
};
// Modules ascending by their raw name, each module's permissions ascending by
// key (stable).
QList<Module> grouped(const QList<Permission> &catalog);
// "plant lots" -> "Plant Lots": each white-space separated word's first letter
// upper-cased, the rest lower-cased.
QString capitalizedWords(const QString &text);

} // namespace TeamRules
