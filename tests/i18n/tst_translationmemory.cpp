// The reviewed Spanish memory in front of the machine translator: lookups,
// templates, plural forms, the glossary, and that every text the app hands the
// translator has a reviewed entry.
#include "TestMain.h"
#include "TranslationMemory.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <optional>

namespace {

// Whether a text has words to translate: not marks, figures and placeholders alone ("{0} · {1}").
bool hasWords(const QString &text)
{
    static const QRegularExpression placeholderOrMarkup(QStringLiteral("\\{\\d+\\}|<[^<>]*>"));
    const QString rest = QString(text).remove(placeholderOrMarkup);
    return std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetter(); });
}

// A C++ or JavaScript string literal's text.
QString unescape(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal.at(i);
        if (c != u'\\' || i + 1 == literal.size()) {
            out += c;
            continue;
        }
        const QChar n = literal.at(++i);
        if (n == u'n')
            out += u'\n';
        else if (n == u't')
            out += u'\t';
        else if (n == u'u' && i + 4 < literal.size()) {
            out += QChar(literal.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            out += n;
    }
    return out;
}

// A double-quoted literal; its text is the first group.
const QString kLiteral = QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\"");

void insertText(const QString &literal, const QString &where, QMap<QString, QString> &out)
{
    const QString source = unescape(literal).trimmed();
    if (!source.isEmpty() && !out.contains(source))
        out.insert(source, where);
}

void collect(const QString &text, const QRegularExpression &pattern, const QString &where, QMap<QString, QString> &out)
{
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        insertText(it.next().captured(1), where, out);
}

// The end of the string literal that starts at `i` (the index after its closing quote).
qsizetype skipLiteral(const QString &text, qsizetype i)
{
    const QChar quote = text.at(i);
    for (++i; i < text.size() && text.at(i) != quote && text.at(i) != u'\n'; ++i) {
        if (text.at(i) == u'\\')
            ++i;
    }
    return std::min(i + 1, text.size());
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The word right before `i`, spaces skipped ("QStringLiteral" for `QStringLiteral(`).
QString wordBefore(const QString &text, qsizetype i)
{
    while (i > 0 && text.at(i - 1).isSpace())
        --i;
    qsizetype start = i;
    while (start > 0 && isWordChar(text.at(start - 1)))
        --start;
    return text.mid(start, i - start);
}

// Whether the literal from `start` to `end` is compared with (`kind === "move"`), not shown.
bool compared(const QString &text, qsizetype start, qsizetype end)
{
    qsizetype before = start;
    while (before > 0 && text.at(before - 1).isSpace())
        --before;
    qsizetype after = end;
    while (after < text.size() && text.at(after).isSpace())
        ++after;
    const QStringView left = QStringView(text).left(before).right(2);
    const QStringView right = QStringView(text).mid(after, 2);
    return left == u"==" || left == u"!=" || right == u"==" || right == u"!=";
}

// A term of a `+` chain that is a literal alone (`"plants"`, `QStringLiteral("plants")`).
std::optional<QString> literalTerm(const QString &term)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:QStringLiteral\\s*\\(\\s*)?((?:") + kLiteral +
                                            QStringLiteral("\\s*)+)\\)?$"));
    const auto m = pattern.match(term.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QString joined;
    static const QRegularExpression literal(kLiteral);
    for (auto it = literal.globalMatch(m.captured(1)); it.hasNext();)
        joined += it.next().captured(1);
    return joined;
}

// Whether the expression broken at the line break `i` goes on after it: the
// line ends in an operator, or the next one starts with one (`? "A"`, `: "B"`).
bool continuesOnNextLine(const QString &text, qsizetype i)
{
    static const QString operators = QStringLiteral("?:+-*/|&=!<>,(");
    qsizetype before = i;
    while (before > 0 && text.at(before - 1).isSpace())
        --before;
    qsizetype after = i;
    while (after < text.size() && text.at(after).isSpace())
        ++after;
    return (before > 0 && operators.contains(text.at(before - 1)) && text.mid(before - 2, 2) != QLatin1String("//")) ||
           (after < text.size() && QStringLiteral("?:+|&.").contains(text.at(after)));
}

// The texts an expression hands on as its value: its literals, also in both
// branches of a condition and inside QStringLiteral() or plain parentheses,
// but not the arguments of other calls or index expressions. A chain of
// literals and values (`count + " plants selected"`) is one text, a template
// with {0}, {1}, ... for the values. Scans from `from` until the closing
// bracket of the expression (or, with `lineEnd`, the end of the line or
// statement at its own level); returns where it stopped.
qsizetype collectValueTexts(const QString &text, qsizetype from, bool lineEnd, const QString &where,
                            QMap<QString, QString> &out)
{
    static const QStringList kTransparent = {QStringLiteral("QStringLiteral"), QStringLiteral("QLatin1String"),
                                             QStringLiteral("QString"), QStringLiteral("QT_TR_NOOP")};
    QList<bool> opaque; // one per open bracket: whether literals inside it are arguments of something else
    QList<std::pair<qsizetype, QString>> literals; // where each starts, and its text
    QList<qsizetype> plus;                         // `+` at the expression's own level
    QList<qsizetype> branches;                     // `?` and `:` of a condition at that level
    qsizetype i = from;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'') {
            qsizetype end = skipLiteral(text, i);
            QString literal = text.mid(i + 1, end - i - 2);
            while (c == u'"') { // C++ joins adjacent literals
                qsizetype next = end;
                while (next < text.size() && text.at(next).isSpace())
                    ++next;
                if (next == text.size() || text.at(next) != u'"')
                    break;
                end = skipLiteral(text, next);
                literal += text.mid(next + 1, end - next - 2);
            }
            if (c == u'"' && !opaque.contains(true) && !compared(text, i, end))
                literals.append({i, literal});
            i = end - 1;
        } else if (c == u'/' && i + 1 < text.size() && text.at(i + 1) == u'/') {
            while (i + 1 < text.size() && text.at(i + 1) != u'\n')
                ++i;
        } else if (c == u'(') {
            const QString word = wordBefore(text, i);
            opaque.append(!word.isEmpty() && !kTransparent.contains(word) && word != QLatin1String("return"));
        } else if (c == u'[' || c == u'{') {
            opaque.append(true);
        } else if (c == u')' || c == u']' || c == u'}') {
            if (opaque.isEmpty())
                break;
            opaque.removeLast();
        } else if (lineEnd && opaque.isEmpty() && (c == u';' || (c == u'\n' && !continuesOnNextLine(text, i)))) {
            break;
        } else if (!lineEnd && opaque.isEmpty() && c == u',') {
            break; // the pattern of Tr.format(pattern, names): the names are not texts
        } else if (opaque.isEmpty() && c == u'?') {
            branches.append(i);
        } else if (opaque.isEmpty() && c == u':' && !branches.isEmpty() && text.mid(i - 1, 3).count(u':') == 1) {
            branches.append(i);
        } else if (opaque.isEmpty() && c == u'+' && text.mid(i, 2) != QLatin1String("++") &&
                   (i == 0 || text.at(i - 1) != u'+')) {
            plus.append(i);
        }
    }
    // Each branch of a condition on its own: a chain of literals and values
    // (`count + " plants selected"`) is one text, a template with {0}, {1}, ...
    // for the values; else each literal is a text.
    QList<qsizetype> bounds{from - 1};
    bounds.append(branches);
    bounds.append(i);
    for (qsizetype b = 0; b + 1 < bounds.size(); ++b) {
        const qsizetype begin = bounds.at(b) + 1, stop = bounds.at(b + 1);
        QList<qsizetype> ends;
        for (const qsizetype p : std::as_const(plus))
            if (p > begin && p < stop)
                ends.append(p);
        if (!ends.isEmpty()) {
            QString joined;
            int values = 0;
            bool anyLiteral = false;
            qsizetype termStart = begin;
            ends.append(stop);
            for (const qsizetype end : std::as_const(ends)) {
                const QString term = text.mid(termStart, end - termStart);
                if (const auto literal = literalTerm(term)) {
                    joined += *literal;
                    anyLiteral = true;
                } else {
                    joined += u'{' + QString::number(values++) + u'}';
                }
                termStart = end + 1;
            }
            if (anyLiteral) {
                insertText(joined, where, out);
                continue;
            }
        }
        for (const auto &[at, literal] : std::as_const(literals))
            if (at >= begin && at < stop)
                insertText(literal, where, out);
    }
    return i;
}

// The translator calls of a file: QML `Tr.t(...)`, C++ `t(...)`, `tr_(...)`,
// `dt_(...)` (the screen models' shorthands), `translated(...)`,
// `translatedWith(...)`, the widget board's `glanceable(...)` and
// `Translator::shared().t(...)`.
void collectCalls(const QString &text, const QRegularExpression &call, const QString &where,
                  QMap<QString, QString> &out)
{
    for (auto it = call.globalMatch(text); it.hasNext();)
        collectValueTexts(text, it.next().capturedEnd(), false, where, out);
}

// Where `open` starts a block ("Name {"), the block's text up to its closing brace.
QString blockAfter(const QString &text, qsizetype open)
{
    int depth = 1;
    qsizetype i = open;
    for (; i < text.size() && depth > 0; ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'')
            i = skipLiteral(text, i) - 1;
        else if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
    }
    return text.mid(open, i - open);
}

// The starts of the values bound to `property` at the block's own level
// (`title: "Delete space?"`, not the title of an object nested in it).
QList<qsizetype> bindingsOf(const QString &block, const QString &property)
{
    QList<qsizetype> starts;
    const QRegularExpression binding(QStringLiteral("(?:^|[;{\\n])\\s*") + property + QStringLiteral("\\s*:\\s*"));
    int depth = 0;
    qsizetype scanned = 0;
    for (auto it = binding.globalMatch(block); it.hasNext();) {
        const auto m = it.next();
        for (; scanned < m.capturedStart() + 1 && scanned < block.size(); ++scanned) {
            const QChar c = block.at(scanned);
            if (c == u'"' || c == u'\'')
                scanned = skipLiteral(block, scanned) - 1;
            else if (c == u'{' || c == u'[' || c == u'(')
                ++depth;
            else if (c == u'}' || c == u']' || c == u')')
                --depth;
        }
        const bool opensBlock = block.at(m.capturedStart()) == u'{';
        if (depth - (opensBlock ? 1 : 0) == 0)
            starts.append(m.capturedEnd());
    }
    return starts;
}

struct QmlFile
{
    QString path;
    QString where;
    QString text;
    QStringList names; // the component it defines and its inline components
    QString base;      // the type its root object is made of ("FormSection")
};

// Whether a QML file declares `property`.
bool declares(const QString &text, const QString &property)
{
    return text.contains(
        QRegularExpression(QStringLiteral("\\bproperty\\s+[\\w<>.]+\\s+") + property + QStringLiteral("\\b")));
}

// Properties that a component translates itself (`Tr.t(root.title)`, or handed
// on to a property of another component that does), so literals given to them
// (`ConfirmDialog { title: "Delete space?" }`) are app texts too.
QSet<QString> translatedProperties(const QList<QmlFile> &files)
{
    QSet<QString> found; // "Component.property"
    const QRegularExpression translatedRead(
        QStringLiteral("\\bTr\\.(?:t|tIn|format)\\(\\s*(?:(\\w+)\\.)?(\\w+)\\s*[,)]"));
    for (const QmlFile &file : files) {
        for (auto it = translatedRead.globalMatch(file.text); it.hasNext();) {
            const auto m = it.next();
            const QString property = m.captured(2);
            // A property of its own, or one of the root's type (a Dialog's `title`).
            if (declares(file.text, property) || m.captured(1) == QLatin1String("root")) {
                for (const QString &name : file.names)
                    found.insert(name + u'.' + property);
            }
        }
    }
    for (bool grew = true; grew;) { // properties handed on: `SheetBar { confirmText: root.confirmText }`
        grew = false;
        // A component made of another translates what that one does.
        for (const QmlFile &file : files) {
            for (const QString &entry : QSet<QString>(found)) {
                if (entry.section(u'.', 0, 0) != file.base)
                    continue;
                const QString inherited = file.names.constFirst() + u'.' + entry.section(u'.', 1);
                if (!found.contains(inherited)) {
                    found.insert(inherited);
                    grew = true;
                }
            }
        }
        const QSet<QString> known = found;
        for (const QmlFile &file : files) {
            for (const QString &entry : known) {
                const QString component = entry.section(u'.', 0, 0);
                const QString property = entry.section(u'.', 1);
                const QRegularExpression open(QStringLiteral("\\b") + component + QStringLiteral("\\s*\\{"));
                for (auto it = open.globalMatch(file.text); it.hasNext();) {
                    const QString block = blockAfter(file.text, it.next().capturedEnd());
                    for (const qsizetype start : bindingsOf(block, property)) {
                        static const QRegularExpression handedOn(QStringLiteral("(?:\\w+\\.)?(\\w+)\\s*(?:$|[;\\n}])"));
                        const auto m = handedOn.match(block, start, QRegularExpression::NormalMatch,
                                                      QRegularExpression::AnchorAtOffsetMatchOption);
                        if (!m.hasMatch() || !declares(file.text, m.captured(1)))
                            continue;
                        for (const QString &name : file.names) {
                            if (!found.contains(name + u'.' + m.captured(1))) {
                                found.insert(name + u'.' + m.captured(1));
                                grew = true;
                            }
                        }
                    }
                }
            }
        }
    }
    return found;
}

// A binding of a property that shows a text (`footer: "..."`), in the object it sits in.
struct ShownBinding
{
    QString type;     // the object's type: "FormSection", "Text"
    QString property; // "footer", "placeholderText"
    qsizetype start;  // where its value starts
};

// The bindings of `footer`, `header`, `title`, `text` and `placeholder...` of
// every object of a QML file (not the keys of a script's own objects).
QList<ShownBinding> shownBindings(const QString &text)
{
    static const QRegularExpression property(QStringLiteral("(footer|header|title|text|placeholder\\w*)\\s*:\\s*"));
    QList<ShownBinding> out;
    QStringList open;      // per open bracket: the type of the object it opens, or empty
    bool lineStart = true; // only white space since the last line break, ";" or "{"
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == u'"' || c == u'\'' || c == u'`') {
            i = skipLiteral(text, i) - 1;
            lineStart = false;
        } else if (c == u'/' && next == u'/') {
            while (i + 1 < text.size() && text.at(i + 1) != u'\n')
                ++i;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? text.size() : end + 1;
        } else if (c == u'{' || c == u'[' || c == u'(') {
            const QString word = c == u'{' ? wordBefore(text, i) : QString();
            open.append(!word.isEmpty() && word.at(0).isUpper() ? word : QString());
            lineStart = c == u'{';
        } else if (c == u'}' || c == u']' || c == u')') {
            if (!open.isEmpty())
                open.removeLast();
            lineStart = false;
        } else if (c == u'\n' || c == u';') {
            lineStart = true;
        } else if (!c.isSpace()) {
            if (lineStart && !open.isEmpty() && !open.last().isEmpty()) {
                const auto m = property.match(text, i, QRegularExpression::NormalMatch,
                                              QRegularExpression::AnchorAtOffsetMatchOption);
                if (m.hasMatch())
                    out.append({open.last(), m.captured(1), m.capturedEnd()});
            }
            lineStart = false;
        }
    }
    return out;
}

// Properties a component shows as it is given them (`Text { text: root.message }`
// in ConfirmDialog), also those of the components made of it: a literal given to
// one (`ConfirmDialog { message: "..." }`) reads English in every language.
QSet<QString> propertiesShownAsWritten(const QList<QmlFile> &files)
{
    QSet<QString> found; // "Component.property"
    static const QRegularExpression handedOn(QStringLiteral("(?:root\\.)?(\\w+)\\s*(?:$|[;\\n}])"));
    for (const QmlFile &file : files) {
        for (const ShownBinding &binding : shownBindings(file.text)) {
            if (binding.property != QLatin1String("text"))
                continue;
            const auto m = handedOn.match(file.text, binding.start, QRegularExpression::NormalMatch,
                                          QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch() && declares(file.text, m.captured(1)))
                for (const QString &name : file.names)
                    found.insert(name + u'.' + m.captured(1));
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const QmlFile &file : files) {
            for (const QString &entry : QSet<QString>(found)) {
                const QString inherited = file.names.constFirst() + u'.' + entry.section(u'.', 1);
                if (entry.section(u'.', 0, 0) == file.base && !found.contains(inherited)) {
                    found.insert(inherited);
                    grew = true;
                }
            }
        }
    }
    return found;
}

// Every source text the app hands the translator, with the file it was found in:
// literals given to QML `Tr.t(...)` and C++ `t(...)` (also both branches of a
// condition), `QT_TR_NOOP("...")` in QML and C++ (texts translated where they
// are shown), literals bound to component properties translated inside, the
// labels and titles of QML list models shown through `Tr.t(modelData.title)`,
// the literals bound to a shown property (`footer:`, `header:`, `title:`,
// `text:`, `placeholder...:`) of any object, and the release notes. In
// `asWritten`, those of the literals bound to a property its object shows as
// it is (`Label { text: "AR file" }`): English in every language.
struct AppTexts
{
    QMap<QString, QString> all;
    QMap<QString, QString> asWritten;
};

AppTexts readAppTexts()
{
    AppTexts texts;
    QMap<QString, QString> &out = texts.all;
    QMap<QString, QString> *asWritten = &texts.asWritten;
    const QRegularExpression qmlCall(QStringLiteral("\\bTr\\.(?:t|tIn|format)\\("));
    const QRegularExpression noop(QStringLiteral("\\bQT_TR_NOOP\\(\\s*") + kLiteral);
    const QRegularExpression cppCall(
        QStringLiteral("(?<![\\w:])(?:t|tr_|dt_|translated|translatedWith|glanceable)\\("));
    const QRegularExpression modelKey(QStringLiteral("\\bTr\\.t\\(\\s*(?:\\w+\\.)*modelData\\.(\\w+)\\s*\\)"));
    QList<QmlFile> qmlFiles;
    QSet<QString> modelKeys;
    // The app and the widget board beside it.
    QStringList paths;
    for (const QString &folder : {QStringLiteral(TL_SOURCE_DIR "/app"), QStringLiteral(TL_SOURCE_DIR "/widgets")}) {
        QDirIterator files(folder, {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            paths.append(files.next());
    }
    for (const QString &path : std::as_const(paths)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = path.mid(QStringLiteral(TL_SOURCE_DIR).size() + 1);
        collect(text, noop, where, out);
        if (path.endsWith(QLatin1String(".qml"))) {
            collectCalls(text, qmlCall, where, out);
            QStringList names{QFileInfo(path).baseName()};
            const QRegularExpression inlineComponent(QStringLiteral("\\bcomponent\\s+(\\w+)\\s*:"));
            for (auto it = inlineComponent.globalMatch(text); it.hasNext();)
                names.append(it.next().captured(1));
            static const QRegularExpression root(QStringLiteral("^\\s*(?:[\\w]+\\.)*([A-Z]\\w*)\\s*\\{"),
                                                 QRegularExpression::MultilineOption);
            qmlFiles.append({path, where, text, names, root.match(text).captured(1)});
            for (auto it = modelKey.globalMatch(text); it.hasNext();)
                modelKeys.insert(it.next().captured(1));
        } else {
            collectCalls(text, cppCall, where, out);
        }
    }
    const QSet<QString> translated = translatedProperties(qmlFiles);
    for (const QmlFile &file : std::as_const(qmlFiles)) {
        for (const ShownBinding &binding : shownBindings(file.text)) {
            QMap<QString, QString> literals;
            collectValueTexts(file.text, binding.start, true, file.where, literals);
            for (auto it = literals.constBegin(); it != literals.constEnd(); ++it) {
                if (!out.contains(it.key()))
                    out.insert(it.key(), it.value());
                if (!translated.contains(binding.type + u'.' + binding.property))
                    asWritten->insert(it.key(), it.value() + QStringLiteral(" (") + binding.type + u'.' +
                                                    binding.property + u')');
            }
        }
    }
    for (const QString &entry : translated) {
        const QString component = entry.section(u'.', 0, 0);
        const QRegularExpression open(QStringLiteral("\\b") + component + QStringLiteral("\\s*\\{"));
        for (const QmlFile &file : std::as_const(qmlFiles)) {
            for (auto it = open.globalMatch(file.text); it.hasNext();) {
                const QString block = blockAfter(file.text, it.next().capturedEnd());
                for (const qsizetype start : bindingsOf(block, entry.section(u'.', 1)))
                    collectValueTexts(block, start, true, file.where, out);
            }
        }
    }
    for (const QString &entry : propertiesShownAsWritten(qmlFiles)) {
        if (translated.contains(entry))
            continue;
        const QString component = entry.section(u'.', 0, 0);
        const QRegularExpression open(QStringLiteral("\\b") + component + QStringLiteral("\\s*\\{"));
        for (const QmlFile &file : std::as_const(qmlFiles)) {
            for (auto it = open.globalMatch(file.text); it.hasNext();) {
                const QString block = blockAfter(file.text, it.next().capturedEnd());
                for (const qsizetype start : bindingsOf(block, entry.section(u'.', 1))) {
                    QMap<QString, QString> literals;
                    collectValueTexts(block, start, true, file.where, literals);
                    for (auto l = literals.constBegin(); l != literals.constEnd(); ++l) {
                        if (!out.contains(l.key()))
                            out.insert(l.key(), l.value());
                        asWritten->insert(l.key(), l.value() + QStringLiteral(" (") + entry + u')');
                    }
                }
            }
        }
    }
    for (const QString &key : std::as_const(modelKeys)) {
        const QRegularExpression field(QStringLiteral("[{,]\\s*") + key + QStringLiteral("\\s*:\\s*") + kLiteral);
        for (const QmlFile &file : std::as_const(qmlFiles))
            collect(file.text, field, file.where, out);
    }
    QFile notes(QStringLiteral(TL_SOURCE_DIR "/app/Views/ReleaseNotes.json"));
    if (notes.open(QIODevice::ReadOnly)) {
        const QJsonArray releases =
            QJsonDocument::fromJson(notes.readAll()).object().value(QStringLiteral("releases")).toArray();
        for (const QJsonValue &release : releases) {
            out.insert(release[QStringLiteral("title")].toString(), QStringLiteral("app/Views/ReleaseNotes.json"));
            for (const QJsonValue &item : release[QStringLiteral("items")].toArray())
                out.insert(item.toString(), QStringLiteral("app/Views/ReleaseNotes.json"));
        }
    }
    out.remove(QString());
    return texts;
}

// Read once: every check of the texts reads the same sources.
const AppTexts &appTextsRead()
{
    static const AppTexts texts = readAppTexts();
    return texts;
}

const QMap<QString, QString> &appTexts()
{
    return appTextsRead().all;
}

// The end of the bracket opened at `open` (the index after its closing one).
qsizetype closingBracket(const QString &text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'')
            i = skipLiteral(text, i) - 1;
        else if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if ((c == u')' || c == u']' || c == u'}') && --depth == 0)
            return i + 1;
    }
    return text.size();
}

// Sentences of a file pieced together around a value from translated parts
// (`Tr.t("Version") + " " + version + " " + Tr.t("is available")`): each part
// goes to the translator alone, so the sentence reads word by word in another
// language. Two translator calls on literals, a value between them, in one
// `+` chain; each as "file:line: the chain".
QStringList piecedSentences(const QString &text, const QString &where)
{
    static const QRegularExpression call(
        QStringLiteral("(?:\\bTr\\.t|(?<![\\w:.])(?:translated|tr_|dt_|t))\\(\\s*(?:QStringLiteral\\(\\s*)?\""));
    QStringList out;
    qsizetype scannedTo = 0;
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart() < scannedTo)
            continue;
        // The chain's terms from this call on, at its own level.
        qsizetype i = closingBracket(text, text.indexOf(u'(', m.capturedStart()));
        bool valueSince = false, pieced = false;
        qsizetype termStart = i;
        for (int depth = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'"' || c == u'\'') {
                i = skipLiteral(text, i) - 1;
                continue;
            }
            if (c == u'(' || c == u'[' || c == u'{') {
                ++depth;
                continue;
            }
            const bool ends = (c == u')' || c == u']' || c == u'}')
                                  ? depth-- == 0
                                  : depth == 0 && (c == u';' || c == u',' || c == u'?' || c == u':' ||
                                                   (c == u'\n' && !continuesOnNextLine(text, i)));
            if (!ends && !(depth == 0 && c == u'+'))
                continue;
            const QString term = text.mid(termStart, i - termStart).trimmed();
            termStart = i + 1;
            if (term.isEmpty() || term.startsWith(u'.')) {
                // The call's own end, where the chain starts (with what is done to its text).
            } else if (const auto callHere = call.match(term); callHere.hasMatch() && callHere.capturedStart() == 0) {
                pieced = pieced || valueSince;
            } else if (const auto literal = literalTerm(term)) {
                // A new sentence or item starts after ". ", " · ", " — " or a line break.
                static const QRegularExpression boundary(
                    QStringLiteral("\\. |\\\\n|\\x{00B7}|\\x{2014}|\\\\u2014|\\\\u00B7"));
                if (literal->contains(boundary))
                    valueSince = false;
            } else if (!term.startsWith(QLatin1String("QLatin1Char")) && !term.startsWith(QLatin1String("u'"))) {
                valueSince = true;
            }
            if (ends)
                break;
        }
        scannedTo = i;
        if (pieced)
            out.append(where + u':' + QString::number(text.left(m.capturedStart()).count(u'\n') + 1) +
                       QStringLiteral(": ") + text.mid(m.capturedStart(), i - m.capturedStart()).simplified());
    }
    return out;
}

// A text lower-cased and without accents ("Ábrelo" → "abrelo").
QString plain(const QString &text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out += c.toLower();
    return out;
}

// The imperatives of "tú" with a pronoun attached ("ábrelo", "pásalo",
// "muévela"), as plain() writes them: the "tú" form of the verbs a screen asks
// a person to do something with, then a pronoun. Their "usted" forms ("ábralo",
// "páselo", "muévala") end in the other vowel and pass.
const QRegularExpression &tuWithPronoun()
{
    static const QRegularExpression pattern = [] {
        // Verbs by their "tú" imperative: -ar verbs end in "a", -er and -ir verbs in "e".
        const QStringList forms = {
            QStringLiteral("abre"),      QStringLiteral("acerca"),     QStringLiteral("agrega"),
            QStringLiteral("aleja"),     QStringLiteral("ajusta"),     QStringLiteral("anade"),
            QStringLiteral("arrastra"),  QStringLiteral("asigna"),     QStringLiteral("borra"),
            QStringLiteral("busca"),     QStringLiteral("cambia"),     QStringLiteral("cierra"),
            QStringLiteral("coloca"),    QStringLiteral("comparte"),   QStringLiteral("completa"),
            QStringLiteral("comprueba"), QStringLiteral("confirma"),   QStringLiteral("copia"),
            QStringLiteral("corrige"),   QStringLiteral("crea"),       QStringLiteral("da"),
            QStringLiteral("deja"),      QStringLiteral("descarga"),   QStringLiteral("desplaza"),
            QStringLiteral("di"),        QStringLiteral("dibuja"),     QStringLiteral("edita"),
            QStringLiteral("elige"),     QStringLiteral("elimina"),    QStringLiteral("envia"),
            QStringLiteral("escanea"),   QStringLiteral("escoge"),     QStringLiteral("escribe"),
            QStringLiteral("gira"),      QStringLiteral("guarda"),     QStringLiteral("haz"),
            QStringLiteral("imprime"),   QStringLiteral("intenta"),    QStringLiteral("lee"),
            QStringLiteral("lleva"),     QStringLiteral("manda"),      QStringLiteral("manten"),
            QStringLiteral("marca"),     QStringLiteral("mira"),       QStringLiteral("mueve"),
            QStringLiteral("pasa"),      QStringLiteral("pega"),       QStringLiteral("pide"),
            QStringLiteral("pon"),       QStringLiteral("prueba"),     QStringLiteral("pulsa"),
            QStringLiteral("quita"),     QStringLiteral("registra"),   QStringLiteral("repite"),
            QStringLiteral("revisa"),    QStringLiteral("selecciona"), QStringLiteral("sigue"),
            QStringLiteral("sube"),      QStringLiteral("suelta"),     QStringLiteral("ten"),
            QStringLiteral("termina"),   QStringLiteral("toca"),       QStringLiteral("toma"),
            QStringLiteral("usa"),       QStringLiteral("ve"),         QStringLiteral("verifica"),
            QStringLiteral("vuelve")};
        return QRegularExpression(QStringLiteral("\\b(?:") + forms.join(u'|') +
                                  QStringLiteral(")(?:me|te|lo|la|los|las|le|les|nos|se|selo|sela|selos|selas)\\b"));
    }();
    return pattern;
}

// The keys of a memory file given two different lines ("Created by" as
// "Creada por" and as "Creado por"): the last one read wins, so one screen
// reads wrong. Each as "key: first → second".
QStringList conflictingLines(const QString &memory)
{
    QHash<QString, QString> first;
    QStringList out;
    for (const QString &line : memory.split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (line.startsWith(u'#') || tab <= 0)
            continue;
        const QString key = line.left(tab);
        const QString target = line.mid(tab + 1).remove(u'\r');
        const auto known = first.constFind(key);
        if (known == first.constEnd())
            first.insert(key, target);
        else if (*known != target)
            out.append(key + QStringLiteral(": ") + *known + QStringLiteral(" → ") + target);
    }
    return out;
}

// The SQL of a schema file with its comments blanked out (string literals kept).
QString withoutSqlComments(const QString &sql)
{
    QString out = sql;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) == u'\'') {
            for (++i; i < out.size(); ++i) {
                if (out.at(i) == u'\'' && i + 1 < out.size() && out.at(i + 1) == u'\'')
                    ++i;
                else if (out.at(i) == u'\'')
                    break;
            }
        } else if (out.mid(i, 2) == QLatin1String("--")) {
            for (; i < out.size() && out.at(i) != u'\n'; ++i)
                out[i] = u' ';
        }
    }
    return out;
}

// Whether a text reads as a sentence to a person: a capital first, words, a
// full stop, question or exclamation mark (or an ellipsis) last, not after a
// single letter ("Lena V." is a name).
bool readsAsSentence(const QString &text)
{
    static const QRegularExpression sentence(QStringLiteral("^\\p{Lu}[^\\n]* [^\\n]*[^ \\n][^ \\n][.?!\\x{2026}]$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return sentence.match(text).hasMatch();
}

// The sentences the server refuses or explains with, as the memory keys them,
// with the schema file each is in: each string literal of the schemas' code,
// literals joined by || (or written one after another over a line break) as one,
// a value joined in or a format's %s, %I, %L as {0}, {1}, ...; those that read
// as a sentence. Left out: the DETAIL of a refusal (for the programmer; the app
// words those refusals itself) and mail templates (their own {{ }} fields).
QMap<QString, QString> serverSentences(const QString &folder)
{
    QMap<QString, QString> out;
    QDirIterator files(folder, {QStringLiteral("*.sql")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString sql = withoutSqlComments(QString::fromUtf8(file.readAll()));
        const QString where = QFileInfo(file.fileName()).fileName();
        // One literal at `i`: its text, and where it ends.
        const auto literalAt = [&sql](qsizetype i, QString &text) {
            text.clear();
            for (++i; i < sql.size(); ++i) {
                if (sql.at(i) == u'\'' && i + 1 < sql.size() && sql.at(i + 1) == u'\'') {
                    text += u'\'';
                    ++i;
                } else if (sql.at(i) == u'\'') {
                    return i + 1;
                } else {
                    text += sql.at(i);
                }
            }
            return i;
        };
        static const QRegularExpression detail(QStringLiteral("\\bDETAIL\\s*=\\s*(?:format\\s*\\(\\s*)?$"),
                                               QRegularExpression::CaseInsensitiveOption);
        for (qsizetype i = 0; i < sql.size(); ++i) {
            if (sql.at(i) != u'\'')
                continue;
            const bool isDetail =
                detail.match(sql.mid(std::max<qsizetype>(0, i - 40), std::min<qsizetype>(i, 40))).hasMatch();
            QString text;
            i = literalAt(i, text);
            // What follows: another literal over a line break, or `|| value ||`.
            for (;;) {
                qsizetype j = i;
                while (j < sql.size() && sql.at(j).isSpace())
                    ++j;
                if (j < sql.size() && sql.at(j) == u'\'' && sql.mid(i, j - i).contains(u'\n')) {
                    QString more;
                    i = literalAt(j, more);
                    text += more;
                    continue;
                }
                if (sql.mid(j, 2) != QLatin1String("||"))
                    break;
                j += 2;
                while (j < sql.size() && sql.at(j).isSpace())
                    ++j;
                if (j < sql.size() && sql.at(j) == u'\'') {
                    QString more;
                    i = literalAt(j, more);
                    text += more;
                    continue;
                }
                // A value: up to the next || or the end of the expression.
                static const QRegularExpression value(QStringLiteral("[^|;,']*?(?=\\|\\||[;,)]|$)"));
                const auto m =
                    value.match(sql, j, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                if (!m.hasMatch())
                    break;
                text += QStringLiteral("%s");
                i = m.capturedEnd();
            }
            --i;
            text = text.trimmed();
            if (isDetail || text.contains(QLatin1String("{{")))
                continue;
            int n = 0;
            static const QRegularExpression formatValue(QStringLiteral("%[sIL]"));
            QString key;
            qsizetype last = 0;
            for (auto it = formatValue.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                key += text.mid(last, m.capturedStart() - last) + u'{' + QString::number(n++) + u'}';
                last = m.capturedEnd();
            }
            key += text.mid(last);
            if (readsAsSentence(key) && !out.contains(key))
                out.insert(key, where);
        }
    }
    return out;
}

// Whether the memory holds a line for a sentence with {0}, {1}, ... standing
// for values: its own key, or the sentence with names put in finds a template.
bool hasReviewedLine(const TranslationMemory &memory, const QString &key)
{
    if (memory.contains(key) || memory.lookup(key))
        return true;
    QString filled = key;
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
    filled.replace(placeholder, QStringLiteral("Xq\\1"));
    return memory.lookup(filled).has_value();
}

// The sentences the app's C++ builds for a person, each with where it is: every
// literal that reads as a sentence (not in a log line, an exception's technical
// description or the command line's help), and every sentence pieced together
// around a value outside the translator (`QStringLiteral("Moved ") + n + ...`),
// which no line can translate: the `+` chain as "file:line: chain".
struct CppSentences
{
    QMap<QString, QString> whole;
    QStringList pieced;
};

CppSentences cppSentences()
{
    CppSentences out;
    static const QRegularExpression technical(
        QStringLiteral("\\bq(?:C?(?:Warning|Debug|Info|Critical)|Fatal)\\b|\\bthrow\\b|DecodingError|Q_ASSERT|"
                       "QCommandLineOption|logTechnical|description\\(|RawHeader"));
    static const QRegularExpression literal(kLiteral);
    // A sentence's start with a value after it, outside any translator call: two
    // words or more, or words again after the value ("Area " + n names an area).
    static const QRegularExpression piecedStart(
        QStringLiteral(
            "(?:QStringLiteral\\()?\"(\\p{Lu}[\\w']*(?: [\\w']+)+ |\\p{Lu}[\\w']* (?=\"\\)?\\s*\\+[^;]*\\+\\s*"
            "(?:QStringLiteral\\()?\" [a-z]))\"\\)?\\s*\\+\\s*(?!\\s*(?:QStringLiteral\\()?\")"),
        QRegularExpression::UseUnicodePropertiesOption);
    // The app, the widget board, and the backend's own functions, whose sentences the app shows.
    for (const QString &folder : {QStringLiteral("/app"), QStringLiteral("/widgets"),
                                  QStringLiteral("/localbackend/analysis"), QStringLiteral("/localbackend/handlers")}) {
        QDirIterator files(QStringLiteral(TL_SOURCE_DIR) + folder, {QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly) || file.fileName().endsWith(QLatin1String("/main.cpp")))
                continue;
            const QString where = file.fileName().mid(QStringLiteral(TL_SOURCE_DIR).size() + 1);
            // Literals written one after another over a line break are one.
            static const QRegularExpression adjacent(QStringLiteral("\"\\s*\\n\\s*\""));
            const QStringList lines = QString::fromUtf8(file.readAll()).replace(adjacent, QString()).split(u'\n');
            for (qsizetype n = 0; n < lines.size(); ++n) {
                const QString &line = lines.at(n);
                if (!line.contains(u'"'))
                    continue;
                // The statement this line goes on, when the line before leaves it open.
                const QString previous =
                    n > 0 && !lines.at(n - 1).trimmed().endsWith(u';') && !lines.at(n - 1).trimmed().endsWith(u'{')
                        ? lines.at(n - 1)
                        : QString();
                // A person's sample words are marked "(as typed" on the line before: shown as written.
                if (line.trimmed().startsWith(QLatin1String("//")) || line.contains(technical) ||
                    previous.contains(technical) || previous.contains(QLatin1String("(as typed")))
                    continue;
                const QString at = where + u':' + QString::number(n + 1);
                for (auto it = literal.globalMatch(line); it.hasNext();) {
                    // A QString::arg() place %1, %2, ... is the memory's {0}, {1}, ...
                    static const QRegularExpression argPlace(QStringLiteral("%(\\d)"));
                    QString text = unescape(it.next().captured(1)).trimmed();
                    for (auto m = argPlace.globalMatch(text); m.hasNext();) {
                        const auto place = m.next();
                        text.replace(place.captured(0), u'{' + QString::number(place.captured(1).toInt() - 1) + u'}');
                    }
                    if (readsAsSentence(text) && !out.whole.contains(text))
                        out.whole.insert(text, at);
                }
                // A piece of a sentence translated alone and a value after it
                // (`translated("inside") + ' ' + parent`: "dentro Greenhouse 1").
                static const QRegularExpression wordThenValue(
                    QStringLiteral("(?:\\b(?:t|tr_|dt_|translated)|\\.t)\\((?:QStringLiteral\\()?\"\\p{Ll}[^\"]*\"\\)?"
                                   "\\)\\s*\\+\\s*"
                                   "(?:u' '|QLatin1Char\\(' '\\)|QStringLiteral\\(\" \"\\))\\s*\\+"),
                    QRegularExpression::UseUnicodePropertiesOption);
                if (line.contains(wordThenValue))
                    out.pieced.append(at + QStringLiteral(": ") + line.trimmed());
                for (auto it = piecedStart.globalMatch(line); it.hasNext();) {
                    const auto m = it.next();
                    // Inside a translator call the chain is a template the memory keys whole.
                    const QString before = previous + line.left(m.capturedStart());
                    static const QRegularExpression inCall(
                        QStringLiteral("(?:\\b(?:t|tr_|dt_|translated|translatedWith|tx|txWith)|Translator::shared\\("
                                       "\\)\\.t)\\(\\s*$"));
                    if (!before.contains(inCall))
                        out.pieced.append(at + QStringLiteral(": ") + line.trimmed());
                }
            }
        }
    }
    return out;
}

} // namespace

class TestTranslationMemory : public QObject
{
    Q_OBJECT

private slots:
    void spanish_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "Farms"
                               << "Granjas";
        QTest::newRow("greeting") << "Good afternoon, {0}"
                                  << "Buenas tardes, {0}";
        QTest::newRow("settings") << "App Settings"
                                  << "Ajustes de la app";
        QTest::newRow("phrase after a number") << "Metrc entries are overdue"
                                               << "entradas de Metrc vencidas";
        QTest::newRow("template, plural") << "12 plants selected"
                                          << "12 plantas seleccionadas";
        QTest::newRow("template, singular") << "1 plants selected"
                                            << "1 planta seleccionada";
        QTest::newRow("template, grouped number") << "1,500 plants selected"
                                                  << "1,500 plantas seleccionadas";
        QTest::newRow("quoted value") << "Delete \"Flower Room 2\"?"
                                      << "¿Eliminar \"Flower Room 2\"?";
        QTest::newRow("pattern for a name") << "A few steps to finish setting up {0}"
                                            << "Unos pasos más para terminar de configurar {0}";
        QTest::newRow("proper name kept") << "Metrc"
                                          << "Metrc";
        // A text with a name already in it finds the template the name was put into.
        QTest::newRow("greeting with a name") << "Good afternoon, Maria"
                                              << "Buenas tardes, Maria";
        QTest::newRow("greeting with a full name") << "Good morning, Maria Álvarez-Ruiz"
                                                   << "Buenos días, Maria Álvarez-Ruiz";
        QTest::newRow("name holding a number") << "Good evening, Bay 3"
                                               << "Buenas noches, Bay 3";
        // A certificate's reminder, its title written in by the server.
        QTest::newRow("reminder in days") << "Fire safety inspection expires in 5 days"
                                          << "Fire safety inspection vence en 5 días";
        QTest::newRow("reminder tomorrow") << "Water rights registration expires tomorrow"
                                           << "Water rights registration vence mañana";
        QTest::newRow("reminder today") << "County permit expires today"
                                        << "County permit vence hoy";
    }
    void spanish()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QCOMPARE(TranslationMemory::spanish().lookup(source).value_or(QStringLiteral("<none>")), expected);
    }

    void notInTheMemory()
    {
        QVERIFY(!TranslationMemory::spanish().lookup(QStringLiteral("Water the plants on bench 4")));
        QVERIFY(!TranslationMemory::spanish().lookup(QString()));
        // A sentence that only starts like a template is no name put into it: it goes to
        // the machine whole rather than coming back half translated.
        QVERIFY(!TranslationMemory::spanish().lookup(QStringLiteral("Good afternoon, team, please water bay 3")));
        QVERIFY(!TranslationMemory::spanish().lookup(QStringLiteral("Good afternoon, everyone: the dryer is on")));
        QVERIFY(!TranslationMemory::spanish().lookup(QStringLiteral("Good afternoon, ") +
                                                     QString(TranslationMemory::kMaxNameLength + 1, u'a')));
    }

    // Names put into templates: the template with the most text of its own wins, a
    // placeholder used twice takes one value, and a template of no text of its own
    // takes nothing.
    void namesFindTheirTemplate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the longer template") << "Remove Ana from North Field?"
                                             << "¿Quitar a Ana de North Field?";
        QTest::newRow("the shorter one") << "Remove North Field?"
                                         << "¿Quitar North Field?";
        QTest::newRow("one value twice") << "Ana invited Ana"
                                         << "Ana se invitó";
        QTest::newRow("two values in one place") << "Ana invited Ben"
                                                 << "<none>";
        QTest::newRow("no text of its own") << "Ana Ben"
                                            << "<none>";
        QTest::newRow("spaces around a name are not a name") << "Remove  Ana?"
                                                             << "<none>";
    }
    void namesFindTheirTemplate()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TranslationMemory memory;
        memory.add(QStringLiteral("Remove {0}?"), QStringLiteral("¿Quitar {0}?"));
        memory.add(QStringLiteral("Remove {0} from {1}?"), QStringLiteral("¿Quitar a {0} de {1}?"));
        memory.add(QStringLiteral("{0} invited {0}"), QStringLiteral("{0} se invitó"));
        memory.add(QStringLiteral("{0} {1}"), QStringLiteral("{1} {0}"));
        QCOMPARE(memory.lookup(text).value_or(QStringLiteral("<none>")), expected);
    }

    void templates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("none") << "Farms"
                              << "Farms" << QStringList();
        QTest::newRow("numbers") << "3 of 12 done"
                                 << "{0} of {1} done" << QStringList{"3", "12"};
        QTest::newRow("decimal and quote") << "Move 2.5 g to \"Dry A\""
                                           << "Move {0} g to {1}" << QStringList{"2.5", "\"Dry A\""};
        QTest::newRow("curly quotes") << "Archive \u201cRoom\u201d"
                                      << "Archive {0}" << QStringList{"\u201cRoom\u201d"};
        QTest::newRow("a list of tags and runs is one value")
            << "Tags 1A4FF0100000022000000123, 1A4FF0100000022000000130\u20131A4FF0100000022000000132 go back"
            << "Tags {0} go back"
            << QStringList{"1A4FF0100000022000000123, 1A4FF0100000022000000130\u20131A4FF0100000022000000132"};
        QTest::newRow("a word in capitals is no tag") << "Lot GREENHOUSE of 12"
                                                      << "Lot GREENHOUSE of {0}" << QStringList{"12"};
    }
    void templates()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QStringList, values);
        const auto t = TranslationMemory::abstract(text);
        QCOMPARE(t.key, key);
        QCOMPARE(t.values, values);
    }

    void placeholdersMayMoveAndChooseForms()
    {
        TranslationMemory memory;
        memory.add(QStringLiteral("{0} of {1} plants counted"),
                   QStringLiteral("{1} {1:planta|plantas}, {0} {0:contada|contadas}"));
        QCOMPARE(memory.lookup(QStringLiteral("1 of 20 plants counted")).value(),
                 QStringLiteral("20 plantas, 1 contada"));
        QCOMPARE(memory.lookup(QStringLiteral("3 of 1 plants counted")).value(),
                 QStringLiteral("1 planta, 3 contadas"));
        // The pattern itself keeps its chosen forms, so values put in later
        // (a name, or a number beside one) still choose them.
        const QString pattern = memory.lookup(QStringLiteral("{0} of {1} plants counted")).value();
        QCOMPARE(pattern, QStringLiteral("{1} {1:planta|plantas}, {0} {0:contada|contadas}"));
        QCOMPARE(TranslationMemory::fill(pattern, {QStringLiteral("1"), QStringLiteral("20")}),
                 QStringLiteral("20 plantas, 1 contada"));
    }

    void glossaryBeforeTheMachine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("longest term first") << "Move the plant lot to the drying room"
                                            << "Move the lote de plantas to the cuarto de secado";
        QTest::newRow("case kept") << "Farm notes"
                                   << "Granja notes";
        QTest::newRow("whole words only") << "Farmer tagged it"
                                          << "Farmer tagged it";
        QTest::newRow("plural term") << "Two harvests"
                                     << "Two cosechas";
    }
    void glossaryBeforeTheMachine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TranslationMemory::spanish().applyGlossary(text), expected);
    }

    // The site plan and capture screens, and the widget board, speak to the
    // person as "usted", as the rest of the app does: none of their Spanish
    // uses a form of "tú".
    void screensAddressThePersonAsUsted_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("site plan") << QStringList{QStringLiteral("app/Views/SitePlan"), QStringLiteral("app/siteplan/")}
                                   << 50;
        QTest::newRow("widget board") << QStringList{QStringLiteral("widgets/")} << 40;
    }
    void screensAddressThePersonAsUsted()
    {
        QFETCH(QStringList, folders);
        QFETCH(int, atLeast);
        const QRegularExpression tu(
            QStringLiteral(
                "\\b(tu|tus|ti|te|toca|pulsa|intenta|inténtalo|revisa|desplaza|dibuja|ajusta|mantén|"
                "termines|estés|arrastra|gíralo|acércalo|aléjalo|búscala|puedes|tienes|vuelve)\\b|^(abre|elige)\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        const TranslationMemory &memory = TranslationMemory::spanish();
        const QMap<QString, QString> texts = appTexts();
        int checked = 0;
        QStringList informal;
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
            if (std::none_of(folders.begin(), folders.end(),
                             [&](const QString &folder) { return it.value().startsWith(folder); }))
                continue;
            ++checked;
            const QString spanish = memory.lookup(it.key()).value_or(QString());
            if (tu.match(spanish).hasMatch() || tuWithPronoun().match(plain(spanish)).hasMatch())
                informal.append(it.key() + QStringLiteral(" → ") + spanish);
        }
        QVERIFY2(checked >= atLeast, qPrintable(QStringLiteral("only %1 texts found").arg(checked)));
        QVERIFY2(informal.isEmpty(), qPrintable(informal.join(QStringLiteral("\n"))));
    }

    // Every screen of the app speaks to the person as "usted": no line of the
    // reviewed Spanish holds a form only "tú" takes, also with a pronoun attached
    // ("Ábrelo", "pásalo").
    void appAddressesThePersonAsUsted()
    {
        const QRegularExpression tu(
            QStringLiteral("\\b(tu|tus|ti|te|contigo|puedes|tienes|quieres|necesitas|debes|estás|eres|uses|hayas|"
                           "hagas|recibes|sabes|elige|pulsa|inténtalo)\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        QFile file(QStringLiteral(TL_SOURCE_DIR "/localbackend/translations/es-memory.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        int checked = 0;
        QStringList informal;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(u'#') || !line.contains(u'\t'))
                continue;
            ++checked;
            QString spanish = line.section(u'\t', 1);
            // "usted elige" is the formal form of the same verb.
            spanish.replace(QRegularExpression(QStringLiteral("\\busted elige\\b")), QString());
            if (tu.match(spanish).hasMatch() || tuWithPronoun().match(plain(spanish)).hasMatch())
                informal.append(line.section(u'\t', 0, 0) + QStringLiteral(" → ") + spanish);
        }
        QVERIFY2(checked > 500, "the memory's lines were not found");
        if (!informal.isEmpty())
            qWarning().noquote() << "Spanish in the \"tú\" form:\n  " + informal.join(QStringLiteral("\n  "));
        QCOMPARE(informal.size(), 0);
    }

    // The forms only "tú" takes with a pronoun attached are found, the "usted" ones pass.
    void tuWithPronounIsFound_data()
    {
        QTest::addColumn<QString>("spanish");
        QTest::addColumn<bool>("informal");
        QTest::newRow("ábrelo") << "Ábrelo en un visor de RA." << true;
        QTest::newRow("pásalo") << "Guarda el archivo y pásalo al teléfono." << true;
        QTest::newRow("muévela") << "Muévela a otra sala." << true;
        QTest::newRow("ábralo") << "Ábralo en un visor de RA." << false;
        QTest::newRow("páselo") << "Páselo a un teléfono o tableta." << false;
        QTest::newRow("a noun") << "La escala del plano" << false;
    }
    void tuWithPronounIsFound()
    {
        QFETCH(QString, spanish);
        QFETCH(bool, informal);
        QCOMPARE(tuWithPronoun().match(plain(spanish)).hasMatch(), informal);
    }

    // A text bound to a property that its object shows as it is (`Label { text:
    // "AR file" }`, a component that shows its `title` untranslated) reads
    // English in every language: each text of a view goes through the translator.
    void viewTextsPassTheTranslator()
    {
        const QMap<QString, QString> &asWritten = appTextsRead().asWritten;
        const TranslationMemory &memory = TranslationMemory::spanish();
        QStringList english;
        for (auto it = asWritten.constBegin(); it != asWritten.constEnd(); ++it) {
            const QString &text = it.key();
            // Marks and figures, and names that read the same in every language ("Metrc").
            if (!hasWords(text) || memory.lookup(text) == text)
                continue;
            english.append(it.value() + QStringLiteral(": ") + text);
        }
        if (!english.isEmpty())
            qWarning().noquote() << "Texts shown as written, without Tr.t:\n  " + english.join(QStringLiteral("\n  "));
        QCOMPARE(english.size(), 0);
    }

    // No sentence of the app is pieced together from parts translated one by one
    // around a value: a whole sentence with {0} for the value is translated once.
    void sentencesAreTranslatedWhole()
    {
        QStringList pieced;
        for (const QString &folder : {QStringLiteral("/app"), QStringLiteral("/widgets")}) {
            QDirIterator files(QStringLiteral(TL_SOURCE_DIR) + folder,
                               {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.open(QIODevice::ReadOnly))
                    pieced.append(piecedSentences(QString::fromUtf8(file.readAll()),
                                                  file.fileName().mid(QStringLiteral(TL_SOURCE_DIR).size() + 1)));
            }
        }
        if (!pieced.isEmpty())
            qWarning().noquote() << "Sentences pieced together around a value:\n  " +
                                        pieced.join(QStringLiteral("\n  "));
        QCOMPARE(pieced.size(), 0);
    }

    // The pieced sentences are found, whole ones and values beside one text pass.
    void piecedSentencesAreFound_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("pieced");
        QTest::newRow("qml") << "text: Tr.t(\"Version\") + \" \" + model.version + \" \" + Tr.t(\"is available\")\n"
                             << true;
        QTest::newRow("over two lines") << "text: Tr.t(\"Box\") + \" \" + (n + 1) + \" \"\n      + Tr.t(\"weight\")\n"
                                        << true;
        QTest::newRow("c++")
            << "return t(QStringLiteral(\"Tag\")) + sp + first + sp + t(QStringLiteral(\"covers all\"));" << true;
        QTest::newRow("whole") << "text: Tr.format(\"Version {0} is available\", model.version)\n" << false;
        QTest::newRow("a value after one text") << "text: Tr.t(\"Final dry weight\") + \" (\" + unit + \")\"\n"
                                                << false;
        QTest::newRow("two texts, no value") << "text: Tr.t(\"Saved.\") + \" \" + Tr.t(\"Undo\")\n" << false;
        QTest::newRow("two sentences")
            << "text: Tr.t(\"Planted\") + \" \" + day + \" · \" + Tr.t(\"not yet flowering\")\n"
            << false;
        QTest::newRow("separate statements") << "a = Tr.t(\"Box\") + n;\nb = Tr.t(\"weight\");\n" << false;
    }
    void piecedSentencesAreFound()
    {
        QFETCH(QString, code);
        QFETCH(bool, pieced);
        QCOMPARE(!piecedSentences(code, QStringLiteral("file")).isEmpty(), pieced);
    }

    // A key the memory gives two different lines reads as whichever came last:
    // each key has one line (a word that differs by where it stands takes a
    // context, "Created by [queue]").
    void conflictingLinesAreFound_data()
    {
        QTest::addColumn<QString>("memory");
        QTest::addColumn<int>("conflicts");
        QTest::newRow("two lines") << "Created by\tCreada por\nDone\tListo\nCreated by\tCreado por\n" << 1;
        QTest::newRow("the same line twice") << "Done\tListo\nDone\tListo\n" << 0;
        QTest::newRow("a context") << "Open\tAbiertas\nOpen [verb]\tAbrir\n" << 0;
        QTest::newRow("comments") << "# Done\tHecho\nDone\tListo\n" << 0;
    }
    void conflictingLinesAreFound()
    {
        QFETCH(QString, memory);
        QFETCH(int, conflicts);
        QCOMPARE(conflictingLines(memory).size(), conflicts);
    }
    void eachKeyHasOneLine()
    {
        QFile file(QStringLiteral(TL_SOURCE_DIR "/localbackend/translations/es-memory.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList conflicts = conflictingLines(QString::fromUtf8(file.readAll()));
        if (!conflicts.isEmpty())
            qWarning().noquote() << "Keys with two different lines in es-memory.tsv:\n  " +
                                        conflicts.join(QStringLiteral("\n  "));
        QCOMPARE(conflicts.size(), 0);
    }

    // The server's sentences are found in the schemas as the memory keys them.
    void serverSentencesAreFound()
    {
        QTemporaryDir dir;
        QFile sql(dir.filePath(QStringLiteral("01_sample.sql")));
        QVERIFY(sql.open(QIODevice::WriteOnly));
        sql.write("-- 'A comment is not a sentence.'\n"
                  "PERFORM public.tl_refuse('This task was already verified.');\n"
                  "PERFORM public.tl_refuse(format('Move between 1 and %s plants.', v_count));\n"
                  "PERFORM public.tl_refuse('Tag ' || v_tag || ' isn''t in the inventory.');\n"
                  "PERFORM public.tl_refuse('This draft changed. '\n    'Check it again.');\n"
                  "RAISE EXCEPTION USING MESSAGE = 'p_org is required', DETAIL = 'Key (a)=(b) names no row.';\n"
                  "v_bullets := v_bullets || to_jsonb('Return 3 plants to ' || v_name || '.');\n");
        sql.close();
        const QStringList found = serverSentences(dir.path()).keys();
        QCOMPARE(found, (QStringList{QStringLiteral("Move between 1 and {0} plants."),
                                     QStringLiteral("Return 3 plants to {0}."),
                                     QStringLiteral("Tag {0} isn't in the inventory."),
                                     QStringLiteral("This draft changed. Check it again."),
                                     QStringLiteral("This task was already verified.")}));
    }

    // Every sentence the server refuses or explains with reads in the session's
    // language: it has a reviewed line (the app shows it through the memory).
    void everyServerSentenceHasAReviewedLine()
    {
        const QMap<QString, QString> sentences = serverSentences(QStringLiteral(TL_SOURCE_DIR "/supabase/schemas"));
        QVERIFY2(sentences.size() > 150, "the extraction found almost nothing: check its patterns");
        QStringList missing;
        for (auto it = sentences.constBegin(); it != sentences.constEnd(); ++it)
            if (!hasReviewedLine(TranslationMemory::spanish(), it.key()))
                missing.append(QStringLiteral("supabase/schemas/") + it.value() + QStringLiteral(": ") + it.key());
        if (!missing.isEmpty())
            qWarning().noquote() << "Server sentences without a line in localbackend/translations/es-memory.tsv:\n  " +
                                        missing.join(QStringLiteral("\n  "));
        QCOMPARE(missing.size(), 0);
    }

    // Every sentence the app's C++ words for a person has a reviewed line, and
    // none is pieced together around a value where no line can reach it.
    void everyCppSentenceHasAReviewedLine()
    {
        const CppSentences sentences = cppSentences();
        QVERIFY2(sentences.whole.size() > 100, "the extraction found almost nothing: check its patterns");
        QStringList missing;
        for (auto it = sentences.whole.constBegin(); it != sentences.whole.constEnd(); ++it)
            if (!hasReviewedLine(TranslationMemory::spanish(), it.key()))
                missing.append(it.value() + QStringLiteral(": ") + it.key());
        if (!missing.isEmpty())
            qWarning().noquote() << "C++ sentences without a line in localbackend/translations/es-memory.tsv:\n  " +
                                        missing.join(QStringLiteral("\n  "));
        if (!sentences.pieced.isEmpty())
            qWarning().noquote() << "C++ sentences pieced together around a value outside the translator:\n  " +
                                        sentences.pieced.join(QStringLiteral("\n  "));
        QCOMPARE(missing.size() + sentences.pieced.size(), 0);
    }

    // A new screen cannot ship texts that only the machine would translate.
    void everyAppTextHasAReviewedEntry()
    {
        const TranslationMemory &memory = TranslationMemory::spanish();
        const QMap<QString, QString> texts = appTexts();
        QVERIFY2(texts.size() > 100, "the extraction found almost nothing: check its patterns");
        QStringList missing;
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
            if (hasWords(it.key()) && !memory.lookup(it.key()) && !memory.contains(it.key()))
                missing.append(it.value() + QStringLiteral(": ") + it.key());
        }
        if (!missing.isEmpty())
            qWarning().noquote() << "Texts without a Spanish entry in localbackend/translations/es-memory.tsv:\n  " +
                                        missing.join(QStringLiteral("\n  "));
        QCOMPARE(missing.size(), 0);
    }
};

TL_TEST_GUILESS_MAIN(TestTranslationMemory)
#include "tst_translationmemory.moc"
