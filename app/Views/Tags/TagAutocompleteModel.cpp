#include "TagAutocompleteModel.h"

#include "TagArithmetic.h"

TagAutocompleteModel::TagAutocompleteModel(QObject *parent) : QObject(parent)
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    connect(&m_pause, &QTimer::timeout, this,
            [this] { fetch(m_lookups.begin(), TagArithmetic::trimmedWhitespaceAndLineBreaks(m_value)); });
    connect(this, &TagAutocompleteModel::valueChanged, this, &TagAutocompleteModel::resolvedChanged);
    connect(this, &TagAutocompleteModel::suggestionsChanged, this, &TagAutocompleteModel::resolvedChanged);
}

QString TagAutocompleteModel::resolvedTag(const QString &typed, const QStringList &suggestions)
{
    const QString tag = TagArithmetic::normalizedTag(typed);
    if (tag.isEmpty())
        return tag;
    QString single;
    for (const QString &suggestion : suggestions) {
        const QString candidate = TagArithmetic::normalizedTag(suggestion);
        if (candidate == tag)
            return tag;
        if (!candidate.endsWith(tag))
            continue;
        if (!single.isEmpty())
            return tag;
        single = candidate;
    }
    return single.isEmpty() ? tag : single;
}

void TagAutocompleteModel::setValue(const QString &v)
{
    if (m_value == v)
        return;
    m_value = v;
    emit valueChanged();
    emit busyChanged(); // the add button follows the text
    restart();
}

void TagAutocompleteModel::setSource(TagSource *s)
{
    if (m_source == s)
        return;
    m_source = s;
    emit sourceChanged();
}

void TagAutocompleteModel::setExclude(const QStringList &e)
{
    if (m_exclude == e)
        return;
    m_exclude = e;
    emit excludeChanged();
}

void TagAutocompleteModel::setBusy(bool b)
{
    if (m_busy == b)
        return;
    m_busy = b;
    emit busyChanged();
}

void TagAutocompleteModel::setSuggestions(const QStringList &s)
{
    if (m_suggestions == s)
        return;
    m_suggestions = s;
    emit suggestionsChanged();
}

bool TagAutocompleteModel::showAddButton() const
{
    return !m_fillOnly && !m_busy && !TagArithmetic::trimmedWhitespaceAndLineBreaks(m_value).isEmpty();
}

void TagAutocompleteModel::restart()
{
    // A newer text replaces any lookup waiting or running.
    m_lookups.drop();
    m_pause.stop();
    if (!m_source)
        return;
    const QString query = TagArithmetic::trimmedWhitespaceAndLineBreaks(m_value);
    if (query.size() < 2) {
        setSuggestions({});
        return;
    }
    m_pause.start();
}

QCoro::Task<> TagAutocompleteModel::fetch(LoadGuard::Ticket ticket, QString query)
{
    QPointer self(this);
    QPointer<TagSource> source = m_source;
    if (!source)
        co_return;
    setBusy(true);
    const QStringList found = co_await source->suggest(query);
    if (!self)
        co_return;
    if (!ticket) {
        setBusy(false);
        co_return;
    }
    const QString typed = query.toUpper();
    QStringList kept;
    for (const QString &tag : found) {
        const QString upper = tag.toUpper();
        if (upper != typed && !m_exclude.contains(upper))
            kept.append(tag);
    }
    setSuggestions(kept);
    setBusy(false);
}

QVariantList TagAutocompleteModel::rows() const
{
    QVariantList out;
    QSet<QString> seen;
    const QString typed = TagArithmetic::trimmedWhitespaceAndLineBreaks(m_value);
    for (const QString &tag : m_suggestions) {
        if (out.size() == kShownRows)
            break;
        if (seen.contains(tag)) // rows are identified by their text
            continue;
        seen.insert(tag);
        const QStringList parts = emphasis(tag, typed);
        out.append(QVariantMap{{QStringLiteral("tag"), tag},
                               {QStringLiteral("before"), parts.value(0)},
                               {QStringLiteral("match"), parts.value(1)},
                               {QStringLiteral("after"), parts.value(2)}});
    }
    return out;
}

QStringList TagAutocompleteModel::emphasis(const QString &suggestion, const QString &typed)
{
    const QString needle = TagArithmetic::trimmedWhitespaceAndLineBreaks(typed).toUpper();
    if (needle.isEmpty())
        return {suggestion, {}, {}};
    const QString upper = suggestion.toUpper();
    const qsizetype at = upper.indexOf(needle);
    // Upper-casing that changes the length leaves no safe split: shown plain.
    if (at < 0 || upper.size() != suggestion.size())
        return {suggestion, {}, {}};
    return {suggestion.left(at), suggestion.mid(at, needle.size()), suggestion.mid(at + needle.size())};
}

void TagAutocompleteModel::commit(const QString &tag)
{
    const QString result = TagArithmetic::normalizedTag(tag);
    if (result.isEmpty())
        return;
    if (m_fillOnly) {
        setValue(result);
        return;
    }
    emit committed(result);
    setValue(QString());
    setSuggestions({});
    emit keepFocus();
}

void TagAutocompleteModel::pick(const QString &suggestion)
{
    if (!m_fillOnly) {
        commit(suggestion);
        return;
    }
    setValue(suggestion);
    setSuggestions({});
    emit releaseFocus();
}

void TagAutocompleteModel::captured(const QString &code)
{
    if (m_fillOnly)
        setValue(code.toUpper());
    else
        commit(code);
}
