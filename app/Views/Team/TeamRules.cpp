#include "TeamRules.h"

#include "farms/LocationSort.h"
#include "i18n/Translator.h"

#include <algorithm>
#include <map>

namespace TeamRules {

QList<Role> rolesFrom(const QVariantList &rows)
{
    QList<Role> out;
    for (const QVariant &v : rows) {
        const QVariantMap m = v.toMap();
        out.append({m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("name")).toString(),
                    m.value(QStringLiteral("description")).toString()});
    }
    return out;
}

QVariantList sortedByShownName(QVariantList rows)
{
    Translator &translator = Translator::shared();
    const LocationSort::NameCompare compare(Translator::formatsFor(translator.locale()));
    const auto shown = [&translator](const QVariant &row) {
        return translator.t(row.toMap().value(QStringLiteral("name")).toString());
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QVariant &a, const QVariant &b) { return compare(shown(a), shown(b)) < 0; });
    return rows;
}

std::optional<QString> defaultRoleId(const QList<Role> &roles, RoleScope scope)
{
    static const QStringList kWords = {QStringLiteral("field"), QStringLiteral("employee"), QStringLiteral("worker"),
                                       QStringLiteral("operator")};
    static const QStringList kFarmWords = kWords + QStringList{QStringLiteral("manager")};
    const QStringList &words = scope == RoleScope::Farm ? kFarmWords : kWords;
    for (const Role &r : roles) {
        const QString name = r.name.toLower();
        for (const QString &word : words)
            if (name.contains(word))
                return r.id;
    }
    if (roles.isEmpty())
        return std::nullopt;
    return roles.first().id;
}

RoleDiff roleDiff(const QList<Role> &roles, const QStringList &assigned, const QSet<QString> &selected)
{
    RoleDiff d;
    const QSet<QString> start(assigned.begin(), assigned.end());
    for (const Role &r : roles)
        if (selected.contains(r.id) && !start.contains(r.id) && !d.add.contains(r.id))
            d.add.append(r.id);
    // A selected id no loaded role has (cannot happen from the list) is still added.
    for (const QString &id : selected)
        if (!start.contains(id) && !d.add.contains(id))
            d.add.append(id);
    for (const QString &id : assigned)
        if (!selected.contains(id) && !d.remove.contains(id))
            d.remove.append(id);
    return d;
}

namespace {
bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool hasContent(const QString &text)
{
    return !text.trimmed().isEmpty() && !trimSpaces(text).isEmpty();
}

std::optional<qint64> parseCount(const QByteArray &reply)
{
    const QByteArray text = reply.trimmed();
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-'))
        i = 1;
    if (i >= text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QList<Module> grouped(const QList<Permission> &catalog)
{
    std::map<QString, QList<Permission>> byModule;
    for (const Permission &p : catalog)
        byModule[p.module].append(p);
    QList<Module> out;
    for (auto &[module, items] : byModule) {
        std::stable_sort(items.begin(), items.end(),
                         [](const Permission &a, const Permission &b) { return a.key < b.key; });
        out.append({module, items});
    }
    return out;
}

QString capitalizedWords(const QString &text)
{
    QString out = text.toLower();
    bool start = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace()) {
            start = true;
        } else if (start) {
            out[i] = out[i].toUpper();
            start = false;
        }
    }
    return out;
}

} // namespace TeamRules
