#include "TagPool.h"

#include "RecordHash.h"
#include "backend/Decoding.h"
#include "i18n/Translator.h"

TagPool::LicenseRef TagPool::LicenseRef::fromJson(const QJsonObject &o)
{
    return LicenseRef{Decode::optString(o, QStringLiteral("license_number")),
                      Decode::optString(o, QStringLiteral("license_type"))};
}

TagPool TagPool::fromJson(const QJsonObject &o)
{
    TagPool t;
    t.id = Decode::string(o, QStringLiteral("id"));
    t.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    t.license_id = Decode::optString(o, QStringLiteral("license_id"));
    t.name = Decode::string(o, QStringLiteral("name"));
    t.is_default = Decode::boolean(o, QStringLiteral("is_default"));
    t.license = Decode::optNested<LicenseRef>(o, QStringLiteral("license"));
    return t;
}

QString TagPool::shownName() const
{
    static const QString suffix = QStringLiteral(" tags");
    if (!is_default || !license || !license->license_number || !name.endsWith(suffix) ||
        name.chopped(suffix.size()) != license->license_number->left(115))
        return name;
    return Translator::fill(Translator::shared().t(QStringLiteral("{0} tags"), QStringLiteral("default tag set")),
                            {name.chopped(suffix.size())});
}

size_t qHash(const TagPool::LicenseRef &l, size_t seed)
{
    return RecordHash(seed).add(l.license_number).add(l.license_type).value();
}

size_t qHash(const TagPool &t, size_t seed)
{
    return RecordHash(seed)
        .add(t.id)
        .add(t.premises_id)
        .add(t.license_id)
        .add(t.name)
        .add(t.is_default)
        .add(t.license)
        .value();
}
