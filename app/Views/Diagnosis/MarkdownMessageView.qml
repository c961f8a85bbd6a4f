pragma ComponentBehavior: Bound

import QtQuick
import Tilmora

// One Markdown answer: paragraphs, headings and list items, with inline
// emphasis, code and links. The rich text is built by MarkdownBlocks from
// escaped text, so nothing in an answer is ever read as HTML.
//
// Positioned, not laid out: each block's text gets the answer's width before
// it is measured, so the answer is exactly as tall as its lines (a rich text
// measured by a layout before its width is known keeps the height of a much
// narrower column, leaving a blank band under every block).
Item {
    id: root
    property string content
    property color foregroundColor: Theme.text

    implicitHeight: blocks.height

    MarkdownBlocks { id: doc; content: root.content }

    Column {
        id: blocks
        width: root.width
        spacing: 6

        Repeater {
            model: doc.blocks
            delegate: Item {
                id: block
                required property var modelData
                readonly property bool listItem: modelData.kind === "item"
                readonly property real gap: modelData.kind === "heading" ? (modelData.level === 1 ? 4 : 2) : 0
                width: blocks.width
                height: gap + Math.max(body.contentHeight, listItem ? bullet.contentHeight : 0)

                Text {
                    id: bullet
                    visible: block.listItem
                    x: 4
                    y: block.gap
                    // A numbered item keeps its number; a bulleted one shows the bullet.
                    text: block.modelData.number !== "" ? block.modelData.number : "\u2022"
                    textFormat: Text.PlainText
                    color: Theme.faded(root.foregroundColor, 0.5)
                    font.pixelSize: Theme.subheadline
                }
                Text {
                    id: body
                    x: block.listItem ? bullet.x + bullet.implicitWidth + 6 : 0
                    y: block.gap
                    width: block.width - x
                    text: block.modelData.html
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    color: root.foregroundColor
                    linkColor: Theme.waterText
                    font.pixelSize: Theme.subheadline
                    font.weight: block.modelData.kind !== "heading" ? Font.Normal
                               : block.modelData.level === 1 ? Font.Bold
                               : block.modelData.level === 2 ? Font.DemiBold : Font.Medium
                    onLinkActivated: function(link) {
                        if (doc.isOpenableLink(link))
                            Qt.openUrlExternally(link)
                    }
                    HoverHandler { cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor }
                }
            }
        }
    }
}
