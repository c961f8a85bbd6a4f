#include "MarkdownBlocks.h"

#include "diagnosis/MarkdownText.h"

void MarkdownBlocks::setContent(const QString &content)
{
    if (content == m_content && !m_blocks.isEmpty())
        return;
    m_content = content;
    m_blocks.clear();
    for (const MarkdownText::Block &b : MarkdownText::blocks(content)) {
        const char *kind = b.kind == MarkdownText::Block::Kind::Heading    ? "heading"
                           : b.kind == MarkdownText::Block::Kind::ListItem ? "item"
                                                                           : "paragraph";
        m_blocks.append(QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                                    {QStringLiteral("level"), b.level},
                                    {QStringLiteral("number"), b.number},
                                    {QStringLiteral("html"), MarkdownText::inlineRichText(b.text)}});
    }
    emit changed();
}

bool MarkdownBlocks::isOpenableLink(const QString &url)
{
    return MarkdownText::isOpenableLink(url);
}
