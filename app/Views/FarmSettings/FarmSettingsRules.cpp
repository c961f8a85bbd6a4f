#include "FarmSettingsRules.h"

#include "backend/Decoding.h"
#include "farms/FarmRules.h"
#include "farms/LocationSort.h"
#include "i18n/Translator.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace FarmSettingsRules {

namespace {

QString tr_(const char *text)
{
    return Translator::shared().t(QString::fromUtf8(text));
}

std::optional<qint64> wholeNumber(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != std::trunc(d) || std::abs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

} // namespace

QList<FarmAccessRole> chipOrder(const QList<FarmAccessRole> &roles)
{
    QList<FarmAccessRole> out = roles;
    std::stable_sort(out.begin(), out.end(), [](const FarmAccessRole &a, const FarmAccessRole &b) {
        const bool orgA = a.access == u"organization";
        const bool orgB = b.access == u"organization";
        if (orgA != orgB)
            return !orgA;
        return a.role_name < b.role_name;
    });
    return out;
}

bool hasFarmRole(const FarmAccessMember &member)
{
    return std::any_of(member.roles.begin(), member.roles.end(),
                       [](const FarmAccessRole &r) { return r.access == u"farm"; });
}

QString revokeTitle(const FarmAccessMember &member)
{
    return Translator::fill(tr_("Remove access for {0}?"), {member.display_name.value_or(tr_("this member"))});
}

QString revokeMessage(const FarmAccessMember &member, const QString &farmName)
{
    QStringList names;
    // Role names read in the app's language, as the access list's chips show them.
    for (const FarmAccessRole &r : member.roles)
        if (r.access == u"farm")
            names.append(r.role_name.isEmpty() ? r.role_name : Translator::shared().t(r.role_name));
    const QString joined = names.join(QStringLiteral(", "));
    const QString first =
        joined.isEmpty() ? Translator::fill(tr_("This removes every farm-scoped role they hold on {0}."), {farmName})
                         : Translator::fill(tr_("This removes {0} on {1}."), {joined, farmName});
    return first + u' ' + tr_("Organization-wide roles aren't affected.");
}

const QString kPoolColumns =
    QStringLiteral("id,premises_id,license_id,name,is_default,license:licenses(license_number,license_type)");

QList<TagPool> poolsFromVariant(const QVariantList &pools)
{
    QList<TagPool> out;
    for (const QVariant &v : pools) {
        const QVariantMap m = v.toMap();
        TagPool p;
        p.id = m.value(QStringLiteral("id")).toString();
        p.premises_id = m.value(QStringLiteral("premises_id")).toString();
        p.name = m.value(QStringLiteral("name")).toString();
        p.is_default = m.value(QStringLiteral("is_default")).toBool();
        if (m.value(QStringLiteral("hasLicense")).toBool())
            p.license = TagPool::LicenseRef{m.value(QStringLiteral("license_number")).toString(), std::nullopt};
        out.append(p);
    }
    return out;
}

QList<TagPool> mergeTargets(const std::optional<TagPool> &pool, const QList<TagPool> &allPools)
{
    QList<TagPool> out;
    for (const TagPool &p : allPools)
        if (!pool || p.id != pool->id)
            out.append(p);
    return out;
}

SpaceRow SpaceRow::fromJson(const QJsonObject &o)
{
    return SpaceRow{Decode::string(o, QStringLiteral("id")), Decode::string(o, QStringLiteral("name")),
                    Decode::optString(o, QStringLiteral("location_type")),
                    Decode::optString(o, QStringLiteral("parent_id")),
                    Decode::optString(o, QStringLiteral("tag_pool_id"))};
}

QList<SpaceRow> sortedSpaces(const QList<SpaceRow> &spaces, const QLocale &locale)
{
    return LocationSort::sortedByName(
        spaces, [](const SpaceRow &s) { return s.name; }, locale);
}

QString currentPoolName(const SpaceRow &space, const QList<TagPool> &pools)
{
    std::optional<QString> defaultId;
    for (const TagPool &p : pools)
        if (p.is_default) {
            defaultId = p.id;
            break;
        }
    const std::optional<QString> id = space.tag_pool_id ? space.tag_pool_id : defaultId;
    if (!id)
        return tr_("Farm default");
    for (const TagPool &p : pools)
        if (p.id == *id)
            return space.tag_pool_id ? p.shownName() : p.shownName() + QStringLiteral(" · ") + tr_("farm default");
    return tr_("Farm default");
}

QString poolLabel(const TagPool &pool)
{
    if (pool.license && pool.license->license_number)
        return pool.shownName() + QStringLiteral(" (") + *pool.license->license_number + u')';
    return pool.shownName();
}

QString initialTarget(const QList<TagPool> &pools)
{
    for (const TagPool &p : pools)
        if (!p.is_default)
            return p.id;
    return pools.isEmpty() ? QString() : pools.first().id;
}

QString typeLabel(const std::optional<QString> &locationType)
{
    return locationType && !locationType->isEmpty() ? Translator::shared().t(FarmRules::typeLabel(*locationType))
                                                    : QString();
}

MoveResult MoveResult::fromBody(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    return MoveResult{wholeNumber(o, QStringLiteral("spaces")), wholeNumber(o, QStringLiteral("plants")),
                      wholeNumber(o, QStringLiteral("lots")), wholeNumber(o, QStringLiteral("tags"))};
}

QString moveSummary(const MoveRequest &sent, const MoveResult &result)
{
    const qint64 spaces = result.spaces.value_or(sent.spaceCount);
    QStringList parts{Translator::fill(tr_("{0} {0:structure|structures}"), {QString::number(spaces)})};
    if (sent.reattribute) {
        const qint64 plants = result.plants.value_or(0) + result.lots.value_or(0);
        if (plants >= 1)
            parts.append(Translator::fill(tr_("{0} {0:plant record|plant records}"), {QString::number(plants)}));
        if (result.tags && *result.tags >= 1)
            parts.append(Translator::fill(tr_("{0} {0:assigned tag|assigned tags}"), {QString::number(*result.tags)}));
    }
    const QString name = sent.poolName.isEmpty() ? tr_("tag set") : sent.poolName;
    return Translator::fill(tr_("Moved {0} to “{1}”."), {parts.join(QStringLiteral(", ")), name});
}

} // namespace FarmSettingsRules
