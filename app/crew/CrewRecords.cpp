#include "CrewRecords.h"

#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

QString crewInitials(const QString &name)
{
    QString joined;
    int taken = 0;
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts)) {
        if (taken == 2)
            break;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        joined += word.left(end > 0 ? end : word.size());
        ++taken;
    }
    return joined.toUpper();
}

namespace {

std::optional<QString> firstText(const QJsonObject &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = row.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return std::nullopt;
}

QJsonArray arrayOfObjects(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected an array"));
    const QJsonArray rows = doc.array();
    for (const QJsonValue &row : rows)
        if (!row.isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), QStringLiteral("expected objects"));
    return rows;
}

// A list of strings, or nullopt when the value is no array of strings only.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

bool missing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

CrewOperator CrewOperator::fromJson(const QJsonObject &row)
{
    CrewOperator op;
    op.id = firstText(row, {"id", "operator_id", "user_id"}).value_or(QString());
    op.email = firstText(row, {"email"});
    op.displayName =
        firstText(row, {"display_name", "name", "full_name"}).value_or(op.email.value_or(QStringLiteral("Operator")));
    op.avatarUrl = firstText(row, {"avatar_url", "avatar", "photo_url"});
    if (const auto text = firstText(row, {"locked_until", "lockout_until"}))
        op.lockedUntil = SupabaseClient::parseTimestamp(*text);
    return op;
}

QList<CrewOperator> CrewOperator::rosterFromJson(const QByteArray &body)
{
    QList<CrewOperator> out;
    for (const QJsonValue &row : arrayOfObjects(body)) {
        CrewOperator op = fromJson(row.toObject());
        if (!op.id.isEmpty())
            out.append(std::move(op));
    }
    return out;
}

QString crewPictureUrl(const std::optional<QString> &avatarUrl)
{
    if (!avatarUrl || !avatarUrl->startsWith(QLatin1String("http")))
        return {};
    const QUrl url(*avatarUrl, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? *avatarUrl : QString();
}

QVariantMap CrewOperator::toVariantMap(const QDateTime &now) const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("displayName"), displayName},
            {QStringLiteral("initials"), initials()},
            {QStringLiteral("avatarUrl"), crewPictureUrl(avatarUrl)},
            {QStringLiteral("locked"), lockedOutAt(now)},
            {QStringLiteral("lockedUntil"), lockedUntil ? QVariant(*lockedUntil) : QVariant()}};
}

ManagedCrewOperator ManagedCrewOperator::fromJson(const QJsonObject &row)
{
    ManagedCrewOperator op;
    const QJsonValue id = row.value(QStringLiteral("id"));
    op.id = id.isString() ? id.toString() : QString();
    const QJsonValue name = row.value(QStringLiteral("display_name"));
    op.displayName = name.isString() ? name.toString() : QStringLiteral("Operator");
    if (const QJsonValue v = row.value(QStringLiteral("avatar_url")); v.isString())
        op.avatarUrl = v.toString();
    const QJsonValue active = row.value(QStringLiteral("is_active"));
    // Lenient as the rest of the row: a flag sent as text reads as that text
    // says ("false" is off), and anything else unusable counts as on (the
    // server decides whether a PIN works, not this flag).
    if (active.isBool())
        op.isActive = active.toBool();
    else
        op.isActive = !(active.isString() &&
                        active.toString().trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    if (const QJsonValue v = row.value(QStringLiteral("locked_until")); v.isString())
        op.lockedUntil = SupabaseClient::parseTimestamp(v.toString());
    if (const QJsonValue v = row.value(QStringLiteral("sort_order")); v.isDouble())
        op.sortOrder =
            Decode::exactInteger(v.toDouble(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())
                .value_or(0);
    op.roleIds = stringList(row.value(QStringLiteral("role_ids"))).value_or(QStringList());

    const QJsonValue farms = row.value(QStringLiteral("farm_ids"));
    const auto farmList = stringList(farms);
    op.farmIds = farmList.value_or(QStringList());
    const bool farmsUnreadable = !farmList && !missing(farms);
    const QJsonValue all = row.value(QStringLiteral("all_farms"));
    const QJsonValue hasAll = row.value(QStringLiteral("has_all_farms"));
    const bool explicitFlag = all.isBool() || hasAll.isBool();
    if (all.isBool())
        op.hasAllFarms = all.toBool();
    else if (hasAll.isBool())
        op.hasAllFarms = hasAll.toBool();
    else
        op.hasAllFarms = !farmsUnreadable && op.farmIds.isEmpty();
    // Every farm only when the backend said so, or sent no farm list at all.
    op.accessReadable = !farmsUnreadable || (explicitFlag && op.hasAllFarms);
    return op;
}

QList<ManagedCrewOperator> ManagedCrewOperator::listFromJson(const QByteArray &body)
{
    QList<ManagedCrewOperator> out;
    QJsonArray rows;
    try {
        rows = arrayOfObjects(body);
    } catch (const DecodingError &) {
        return out;
    }
    for (const QJsonValue &row : rows) {
        ManagedCrewOperator op = fromJson(row.toObject());
        if (!op.id.isEmpty())
            out.append(std::move(op));
    }
    sortForRoster(out);
    return out;
}

void ManagedCrewOperator::sortForRoster(QList<ManagedCrewOperator> &operators)
{
    std::stable_sort(operators.begin(), operators.end(),
                     [](const ManagedCrewOperator &a, const ManagedCrewOperator &b) {
                         if (a.sortOrder != b.sortOrder)
                             return a.sortOrder < b.sortOrder;
                         return a.displayName.normalized(QString::NormalizationForm_C).toUcs4() <
                                b.displayName.normalized(QString::NormalizationForm_C).toUcs4();
                     });
}

QList<CrewRole> CrewRole::listFromJson(const QByteArray &body)
{
    QList<CrewRole> out;
    for (const QJsonValue &value : arrayOfObjects(body)) {
        const QJsonObject row = value.toObject();
        const QJsonValue id = row.value(QStringLiteral("id"));
        const QJsonValue name = row.value(QStringLiteral("name"));
        const QJsonValue description = row.value(QStringLiteral("description"));
        if (!id.isString() || !name.isString() || !(missing(description) || description.isString()))
            throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("roles"),
                                QStringLiteral("expected id, name and an optional description"));
        out.append({id.toString(), name.toString(),
                    description.isString() ? std::optional<QString>(description.toString()) : std::nullopt});
    }
    return out;
}
