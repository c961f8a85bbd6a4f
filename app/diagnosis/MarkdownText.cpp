#include "MarkdownText.h"

#include <QRegularExpression>
#include <QUrl>

#include <md4c.h>

namespace MarkdownText {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontal(const QString &line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && isHorizontalSpace(line.at(from)))
        ++from;
    while (to > from && isHorizontalSpace(line.at(to - 1)))
        --to;
    return line.mid(from, to - from);
}

// Inline syntax only: a line that would open a block (quote, heading, list,
// rule, fence, table, link reference definition) has that marker escaped so
// the parser keeps it as text: nothing of an answer is dropped.
QString blockMarkersEscaped(const QString &text)
{
    static const QRegularExpression kBlockStart(
        QStringLiteral("^([ \\t]*)([>#=|]|~~~|[+*](?=[ \\t]|$)|-(?=[ \\t-]|$)|\\d+(?=[.)]))"));
    // A rule of three or more *, - or _ (blanks between allowed).
    static const QRegularExpression kRule(QStringLiteral("^([ \\t]*)([*_-])(?:[ \\t]*\\2){2,}[ \\t]*$"));
    // A code fence: every mark of the run is escaped, or the rest would open a code span (or a strike).
    static const QRegularExpression kFence(QStringLiteral("^([ \\t]*)(`{3,}|~{3,})"));
    // "[label]: address" defines a link and shows nothing.
    static const QRegularExpression kReference(QStringLiteral("^([ \\t]*)\\[[^\\]]*\\]:"));
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (const QRegularExpressionMatch rule = kRule.match(line); rule.hasMatch()) {
            line.insert(rule.capturedStart(2), u'\\');
            continue;
        }
        if (const QRegularExpressionMatch fence = kFence.match(line); fence.hasMatch()) {
            const QString run = fence.captured(2);
            line.replace(fence.capturedStart(2), run.size(), (QStringLiteral("\\") + run.at(0)).repeated(run.size()));
            continue;
        }
        if (const QRegularExpressionMatch reference = kReference.match(line); reference.hasMatch()) {
            line.insert(reference.capturedEnd(1), u'\\');
            continue;
        }
        const QRegularExpressionMatch m = kBlockStart.match(line);
        if (!m.hasMatch())
            continue;
        const QString marker = m.captured(2);
        if (marker.at(0).isDigit())
            line.insert(m.capturedEnd(2), u'\\');
        else
            line.insert(m.capturedStart(2), u'\\');
    }
    return lines.join(u'\n');
}

// A line that continues a paragraph keeps its indent: the parser drops leading
// blanks of continuation lines and rich text folds runs of blanks, so each
// becomes a no-break space (a tab four).
QString leadingBlanksKept(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString &line = lines[i];
        qsizetype n = 0;
        QString kept;
        while (n < line.size() && (line.at(n) == u' ' || line.at(n) == u'\t')) {
            kept += line.at(n) == u'\t' ? QString(4, QChar(0x00A0)) : QString(QChar(0x00A0));
            ++n;
        }
        if (n > 0)
            line = kept + line.mid(n);
    }
    return lines.join(u'\n');
}

struct Renderer
{
    QString out;
    QList<bool> linkOpen; // per open link: whether an <a> was written
    int imageDepth = 0;

    static QString escaped(const MD_CHAR *text, MD_SIZE size)
    {
        return QString::fromUtf8(text, qsizetype(size)).toHtmlEscaped();
    }
    static QString attribute(const MD_ATTRIBUTE &a)
    {
        QString s;
        for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i)
            s += QString::fromUtf8(a.text + a.substr_offsets[i],
                                   qsizetype(a.substr_offsets[i + 1] - a.substr_offsets[i]));
        return s;
    }
};

int enterSpan(MD_SPANTYPE type, void *detail, void *data)
{
    auto *r = static_cast<Renderer *>(data);
    switch (type) {
    case MD_SPAN_EM:
        r->out += QStringLiteral("<i>");
        break;
    case MD_SPAN_STRONG:
        r->out += QStringLiteral("<b>");
        break;
    case MD_SPAN_DEL:
        r->out += QStringLiteral("<s>");
        break;
    case MD_SPAN_CODE:
        // Named fonts: rich text's own choice for code (Courier) is missing on many systems and falls back to
        // the body font, so code would read as plain words. A grey wash behind it sets it apart from the words
        // around it on a light or a dark bubble alike.
        r->out += QStringLiteral("<code style=\"font-family: 'Menlo', 'DejaVu Sans Mono', 'Liberation Mono', "
                                 "monospace; background-color: #2e808080;\">");
        break;
    case MD_SPAN_A: {
        const QString href = Renderer::attribute(static_cast<MD_SPAN_A_DETAIL *>(detail)->href);
        const bool open = isOpenableLink(href);
        if (open)
            r->out += QStringLiteral("<a href=\"") + QString::fromUtf8(QUrl(href).toEncoded()).toHtmlEscaped() +
                      QStringLiteral("\">");
        r->linkOpen.append(open);
        break;
    }
    case MD_SPAN_IMG:
        // An image is never fetched: its description is shown as text.
        ++r->imageDepth;
        break;
    default:
        break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void *, void *data)
{
    auto *r = static_cast<Renderer *>(data);
    switch (type) {
    case MD_SPAN_EM:
        r->out += QStringLiteral("</i>");
        break;
    case MD_SPAN_STRONG:
        r->out += QStringLiteral("</b>");
        break;
    case MD_SPAN_DEL:
        r->out += QStringLiteral("</s>");
        break;
    case MD_SPAN_CODE:
        r->out += QStringLiteral("</code>");
        break;
    case MD_SPAN_A:
        if (!r->linkOpen.isEmpty() && r->linkOpen.takeLast())
            r->out += QStringLiteral("</a>");
        break;
    case MD_SPAN_IMG:
        --r->imageDepth;
        break;
    default:
        break;
    }
    return 0;
}

// Whatever the parser still reads as blocks of their own, their words never
// run into each other.
int enterBlock(MD_BLOCKTYPE type, void *, void *data)
{
    auto *r = static_cast<Renderer *>(data);
    if (type != MD_BLOCK_DOC && !r->out.isEmpty() && !r->out.endsWith(QLatin1String("<br>")))
        r->out += QStringLiteral("<br>");
    return 0;
}

int leaveBlock(MD_BLOCKTYPE, void *, void *)
{
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR *chars, MD_SIZE size, void *data)
{
    auto *r = static_cast<Renderer *>(data);
    switch (type) {
    case MD_TEXT_NULLCHAR:
        r->out += QChar(0xFFFD);
        break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        r->out += QStringLiteral("<br>");
        break;
    default:
        r->out += Renderer::escaped(chars, size);
        break;
    }
    return 0;
}

} // namespace

QList<Block> blocks(const QString &content)
{
    static const QRegularExpression kNumbered(QStringLiteral("^(\\d+\\.)\\s+"));
    QList<Block> out;
    QStringList paragraph;
    const auto flushParagraph = [&] {
        const QString joined = paragraph.join(u'\n').trimmed();
        if (!joined.isEmpty())
            out.append({Block::Kind::Paragraph, joined, 0, {}});
        paragraph.clear();
    };
    // Answers written on another system end their lines with CR LF (or CR).
    QString text = content;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    for (const QString &line : text.split(u'\n')) {
        const QString t = trimmedHorizontal(line);
        if (t.isEmpty()) {
            flushParagraph();
        } else if (t.startsWith(QLatin1String("# "))) {
            flushParagraph();
            out.append({Block::Kind::Heading, t.mid(2), 1, {}});
        } else if (t.startsWith(QLatin1String("## "))) {
            flushParagraph();
            out.append({Block::Kind::Heading, t.mid(3), 2, {}});
        } else if (t.startsWith(QLatin1String("### "))) {
            flushParagraph();
            out.append({Block::Kind::Heading, t.mid(4), 3, {}});
        } else if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) ||
                   t.startsWith(QStringLiteral("\u2022 "))) {
            flushParagraph();
            out.append({Block::Kind::ListItem, t.mid(2), 0, {}});
        } else if (const QRegularExpressionMatch m = kNumbered.match(t); m.hasMatch()) {
            flushParagraph();
            out.append({Block::Kind::ListItem, t.mid(m.capturedEnd()), 0, m.captured(1)});
        } else {
            paragraph.append(line);
        }
    }
    flushParagraph();
    return out;
}

QString inlineRichText(const QString &source)
{
    const QByteArray utf8 = leadingBlanksKept(blockMarkersEscaped(source)).toUtf8();
    Renderer renderer;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &renderer) != 0)
        return leadingBlanksKept(source).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    return renderer.out;
}

bool isOpenableLink(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

} // namespace MarkdownText
