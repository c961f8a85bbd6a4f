#pragma once

#include <QList>
#include <QString>

// The small part of Markdown that answers use: paragraphs, three levels of
// headings, bulleted and numbered items, and inline emphasis, code and links.
// Block structure is read line by line; inline syntax goes through md4c (a
// CommonMark parser) and comes out as rich text built only of our own tags,
// with every character of the text escaped: HTML or an image in an answer is
// shown as the text it is, and only http and https links are links.
namespace MarkdownText {

struct Block
{
    enum class Kind { Paragraph, Heading, ListItem };
    Kind kind = Kind::Paragraph;
    QString text;
    int level = 0; // headings: 1 to 3
    // A numbered item's own number as written ("3."); empty for a bullet.
    QString number;

    bool operator==(const Block &) const = default;
};

QList<Block> blocks(const QString &content);

// One block's inline Markdown as escaped rich text; the text escaped as it is
// when the parser fails.
QString inlineRichText(const QString &text);

// Whether a link may be opened: http and https addresses only.
bool isOpenableLink(const QString &url);

} // namespace MarkdownText
