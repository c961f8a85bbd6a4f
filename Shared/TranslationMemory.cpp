#include "TranslationMemory.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcMemory, "tilmora.localbackend.translate")

namespace {

const QRegularExpression &valuePattern()
{
    // Tags (capitals and digits, eight or more, both kinds) and runs of them
    // ("1A4…01–1A4…09"), a list of them as one value; numbers with grouping or
    // decimals; and values in straight or curly double quotes.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"re((?:%1(?:\x{2013}%1)?)(?:, %1(?:\x{2013}%1)?)*|\d+(?:[.,]\d+)*|"[^"\n]*"|\x{201C}[^\x{201D}\n]*\x{201D})re")
            .arg(QStringLiteral(R"re(\b(?=[0-9A-Z]*[A-Z])(?=[0-9A-Z]*\d)[0-9A-Z]{8,}\b)re")));
    return pattern;
}

const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"re(\{(\d+)(?::([^|{}]*)\|([^{}]*))?\})re"));
    return pattern;
}

bool isTemplate(const QString &source)
{
    static const QRegularExpression bare(QStringLiteral(R"re(\{\d+\})re"));
    return source.contains(bare);
}

void readPairs(const QString &path, const std::function<void(const QString &, const QString &)> &sink)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcMemory) << "cannot read" << path;
        return;
    }
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const QString text = QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
        if (text.trimmed().isEmpty() || text.startsWith(u'#'))
            continue;
        const qsizetype tab = text.indexOf(u'\t');
        if (tab <= 0 || tab == text.size() - 1) {
            qCWarning(lcMemory) << path << "line" << line << "is not source<TAB>target";
            continue;
        }
        sink(text.left(tab), text.mid(tab + 1));
    }
}

} // namespace

TranslationMemory TranslationMemory::fromFiles(const QString &memoryPath, const QString &glossaryPath)
{
    TranslationMemory memory;
    readPairs(memoryPath, [&memory](const QString &s, const QString &t) { memory.add(s, t); });
    readPairs(glossaryPath, [&memory](const QString &s, const QString &t) { memory.addGlossaryTerm(s, t); });
    return memory;
}

const TranslationMemory &TranslationMemory::spanish()
{
    static const TranslationMemory memory =
        fromFiles(QStringLiteral(":/translations/es-memory.tsv"), QStringLiteral(":/translations/es-glossary.tsv"));
    return memory;
}

void TranslationMemory::add(const QString &source, const QString &target)
{
    m_targets.insert(target);
    if (isTemplate(target)) {
        // Each place a value of any kind, each chosen form either of its words.
        QString pattern = QStringLiteral("^");
        qsizetype last = 0;
        for (auto it = placeholderPattern().globalMatch(target); it.hasNext();) {
            const auto m = it.next();
            pattern += QRegularExpression::escape(target.mid(last, m.capturedStart() - last));
            pattern += m.capturedLength(2) || m.capturedLength(3)
                           ? QStringLiteral("(?:") + QRegularExpression::escape(m.captured(2)) + u'|' +
                                 QRegularExpression::escape(m.captured(3)) + u')'
                           : QStringLiteral("(?:.+?)");
            last = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(target.mid(last)) + u'$';
        m_targetPatterns.insert(target, QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption));
    }
    if (isTemplate(source)) {
        m_templates.insert(source, target);
        m_matchers.removeIf([&source](const Matcher &m) { return m.source == source; });
        if (auto m = matcher(source, target))
            m_matchers.append(std::move(*m));
    } else {
        m_exact.insert(source, target);
    }
}

std::optional<TranslationMemory::Matcher> TranslationMemory::matcher(const QString &source, const QString &target)
{
    static const QRegularExpression bare(QStringLiteral(R"re(\{(\d+)\})re"));
    Matcher m;
    m.source = source;
    m.target = target;
    QString pattern = QStringLiteral("^");
    qsizetype last = 0;
    qsizetype letters = 0;
    QString literal;
    bool first = true;
    for (auto it = bare.globalMatch(source); it.hasNext();) {
        const auto found = it.next();
        literal = source.mid(last, found.capturedStart() - last);
        if (first)
            m.prefix = literal;
        first = false;
        pattern += QRegularExpression::escape(literal) + QStringLiteral("(.+?)");
        m.indexes.append(found.captured(1).toInt());
        for (const QChar c : std::as_const(literal))
            letters += c.isLetter() ? 1 : 0;
        last = found.capturedEnd();
    }
    literal = source.mid(last);
    m.suffix = literal;
    for (const QChar c : std::as_const(literal))
        letters += c.isLetter() ? 1 : 0;
    pattern += QRegularExpression::escape(literal) + u'$';
    // A template of almost no text of its own ("{0} {1}", "{0}:") would take any text.
    if (letters < 3)
        return std::nullopt;
    m.ownText = letters;
    m.pattern = QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    return m;
}

void TranslationMemory::addGlossaryTerm(const QString &term, const QString &target)
{
    m_glossary.insert(term.toLower(), target);
    rebuildGlossary();
}

void TranslationMemory::rebuildGlossary()
{
    QStringList terms = m_glossary.keys();
    // Longest first, so "plant lot" wins over "plant".
    std::sort(terms.begin(), terms.end(),
              [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    QStringList escaped;
    for (const QString &t : terms)
        escaped.append(QRegularExpression::escape(t));
    m_glossaryPattern =
        QRegularExpression(QStringLiteral("\\b(?:") + escaped.join(u'|') + QStringLiteral(")\\b"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

bool TranslationMemory::contains(const QString &source) const
{
    return m_exact.contains(source) || m_templates.contains(source);
}

bool TranslationMemory::isTranslation(const QString &text) const
{
    if (m_targets.contains(text))
        return true;
    return std::any_of(m_targetPatterns.begin(), m_targetPatterns.end(),
                       [&text](const QRegularExpression &p) { return p.match(text).hasMatch(); });
}

TranslationMemory::Template TranslationMemory::abstract(const QString &text)
{
    Template out;
    qsizetype last = 0;
    for (auto it = valuePattern().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out.key += text.mid(last, m.capturedStart() - last);
        out.key += u'{' + QString::number(out.values.size()) + u'}';
        out.values.append(m.captured(0));
        last = m.capturedEnd();
    }
    out.key += text.mid(last);
    return out;
}

QString TranslationMemory::fill(const QString &target, const QStringList &values)
{
    QString out;
    qsizetype last = 0;
    for (auto it = placeholderPattern().globalMatch(target); it.hasNext();) {
        const auto m = it.next();
        out += target.mid(last, m.capturedStart() - last);
        const int index = m.captured(1).toInt();
        const QString value = index < values.size() ? values.at(index) : QString();
        if (m.capturedLength(2) || m.capturedLength(3)) {
            // A chosen form: the first for exactly one, the second otherwise.
            QString digits = value;
            digits.remove(u',');
            const bool one = digits == QLatin1String("1");
            out += one ? m.captured(2) : m.captured(3);
        } else {
            out += value;
        }
        last = m.capturedEnd();
    }
    out += target.mid(last);
    return out;
}

std::optional<QString> TranslationMemory::lookup(const QString &text) const
{
    if (const auto it = m_exact.constFind(text); it != m_exact.constEnd())
        return *it;
    if (const auto it = m_templates.constFind(text); it != m_templates.constEnd()) {
        // The pattern itself, for values the caller puts in afterwards with
        // fill(), which also chooses the forms ({0:planta|plantas}) by them.
        return *it;
    }
    const Template t = abstract(text);
    if (!t.values.isEmpty()) {
        if (const auto it = m_templates.constFind(t.key); it != m_templates.constEnd())
            return fill(*it, t.values);
    }
    return lookupByName(text);
}

std::optional<QString> TranslationMemory::lookupByName(const QString &text) const
{
    static const QRegularExpression notAName(QStringLiteral("[,;:!?\n\r\t]"));
    const Matcher *best = nullptr;
    QStringList bestValues;
    for (const Matcher &m : m_matchers) {
        if (!text.startsWith(m.prefix) || !text.endsWith(m.suffix) || (best && m.ownText <= best->ownText))
            continue;
        const auto found = m.pattern.match(text);
        if (!found.hasMatch())
            continue;
        QStringList values;
        bool names = true;
        for (int group = 1; group <= found.lastCapturedIndex() && names; ++group) {
            const QString value = found.captured(group);
            const int index = m.indexes.value(group - 1);
            names = value.trimmed() == value && !value.isEmpty() && value.size() <= kMaxNameLength &&
                    !value.contains(notAName);
            while (names && values.size() <= index)
                values.append(QString());
            // The same placeholder twice holds the same value twice.
            if (names && !values.at(index).isEmpty() && values.at(index) != value)
                names = false;
            if (names)
                values[index] = value;
        }
        if (!names)
            continue;
        best = &m;
        bestValues = values;
    }
    if (!best)
        return std::nullopt;
    return fill(best->target, bestValues);
}

QString TranslationMemory::applyGlossary(const QString &text) const
{
    if (m_glossary.isEmpty())
        return text;
    QString out;
    qsizetype last = 0;
    for (auto it = m_glossaryPattern.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        QString target = m_glossary.value(m.captured(0).toLower());
        if (!target.isEmpty() && m.captured(0).at(0).isUpper())
            target[0] = target.at(0).toUpper();
        out += target;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}
