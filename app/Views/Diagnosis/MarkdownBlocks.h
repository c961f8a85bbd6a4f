#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The blocks of one Markdown answer for MarkdownMessageView: kind ("paragraph",
// "heading", "item"), heading level, a numbered item's number ("2."; empty for
// a bullet), and the inline text as escaped rich text.
class MarkdownBlocks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY changed)

public:
    using QObject::QObject;
    QString content() const { return m_content; }
    void setContent(const QString &content);
    QVariantList blocks() const { return m_blocks; }
    // Links the rich text holds are only ever http or https; checked again here.
    Q_INVOKABLE static bool isOpenableLink(const QString &url);

signals:
    void changed();

private:
    QString m_content;
    QVariantList m_blocks;
};
