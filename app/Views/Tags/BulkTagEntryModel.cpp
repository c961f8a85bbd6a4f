#include "BulkTagEntryModel.h"

#include "TagArithmetic.h"
#include "i18n/Translator.h"

#include <QSet>

namespace {
} // namespace

BulkTagEntryModel::BulkTagEntryModel(QObject *parent) : QObject(parent)
{
    connect(&Translator::shared(), &Translator::revisionChanged, this, [this] {
        emit rangeChanged();
        emit tagsChanged();
    });
}

void BulkTagEntryModel::setTags(const QStringList &tags)
{
    if (m_tags == tags)
        return;
    m_tags = tags;
    emit tagsChanged();
}

void BulkTagEntryModel::setSource(TagSource *s)
{
    if (m_source == s)
        return;
    m_source = s;
    emit sourceChanged();
    emit modeChanged();
}

bool BulkTagEntryModel::rangeEntry() const
{
    return m_mode == QLatin1String("range") && m_source && m_source->expandsRanges();
}

QString BulkTagEntryModel::rangeHint() const
{
    // A source text: the section's footer translates it.
    if (TagArithmetic::trimmedWhitespace(m_rangeFirst).isEmpty())
        return QStringLiteral(QT_TR_NOOP("Enter or scan a First tag to add a range."));
    if (!TagArithmetic::trimmedWhitespace(m_rangeLast).isEmpty())
        return QStringLiteral(QT_TR_NOOP("Adds every tag between the two (inclusive)."));
    return QStringLiteral(QT_TR_NOOP("Adds this tag and every tag after it in this list."));
}

bool BulkTagEntryModel::canAddRange() const
{
    return !m_rangeBusy && !TagArithmetic::trimmedWhitespace(m_rangeFirst).isEmpty();
}

QString BulkTagEntryModel::countText() const
{
    return QString::number(m_tags.size()) + QLatin1Char(' ') +
           translated(m_tags.size() == 1 ? QStringLiteral("tag") : QStringLiteral("tags"));
}

void BulkTagEntryModel::addTag(const QString &tag)
{
    const QString t = TagArithmetic::normalizedTag(tag);
    if (t.isEmpty() || m_tags.contains(t))
        return;
    m_tags.append(t);
    emit tagsChanged();
}

void BulkTagEntryModel::addMany(const QStringList &tags)
{
    const QSet<QString> before(m_tags.cbegin(), m_tags.cend());
    QSet<QString> added;
    for (const QString &tag : tags) {
        const QString t = TagArithmetic::normalizedTag(tag);
        if (t.isEmpty() || before.contains(t) || added.contains(t))
            continue;
        added.insert(t);
        m_tags.append(t);
    }
    if (!added.isEmpty())
        emit tagsChanged();
}

void BulkTagEntryModel::removeTag(const QString &tag)
{
    if (m_tags.removeAll(tag) > 0)
        emit tagsChanged();
}

void BulkTagEntryModel::addRange()
{
    if (!m_source || !m_source->expandsRanges() || m_rangeBusy)
        return;
    const QString first = TagArithmetic::trimmedWhitespace(m_rangeFirst).toUpper();
    const QString typedLast = TagArithmetic::trimmedWhitespace(m_rangeLast);
    if (first.isEmpty())
        return;
    std::optional<QString> last;
    if (!typedLast.isEmpty())
        last = TagArithmetic::expandEndTag(first, typedLast).value_or(typedLast.toUpper());
    m_rangeBusy = true;
    m_rangeError.reset();
    emit rangeChanged();
    runRange(first, last);
}

QCoro::Task<> BulkTagEntryModel::runRange(QString first, std::optional<QString> last)
{
    QPointer self(this);
    QPointer<TagSource> source = m_source;
    QStringList found;
    if (source)
        found = co_await source->expandRange(first, last);
    if (!self)
        co_return;
    if (!found.isEmpty()) {
        const qsizetype before = m_tags.size();
        addMany(found);
        if (m_tags.size() == before) {
            m_rangeError = translated(QStringLiteral("Those tags are already added."));
        } else {
            m_rangeFirst.clear();
            m_rangeLast.clear();
        }
    } else if (last) {
        m_rangeError = translatedWith(QStringLiteral("No tags between {0} and {1}."), {first, *last});
    } else {
        m_rangeError = translatedWith(QStringLiteral("No tags at or after {0} in this list."), {first});
    }
    m_rangeBusy = false;
    emit rangeChanged();
}
