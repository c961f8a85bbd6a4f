pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tilmora

// One Markdown answer: paragraphs, headings and list items, with inline
// emphasis, code and links. The rich text is built by MarkdownBlocks from
// escaped text, so nothing in an answer is ever read as HTML.
ColumnLayout {
    id: root
    property string content
    property color foregroundColor: Theme.text
    spacing: 6

    MarkdownBlocks { id: doc; content: root.content }

    Repeater {
        model: doc.blocks
        delegate: RowLayout {
            id: block
            required property var modelData
            Layout.fillWidth: true
            Layout.topMargin: modelData.kind === "heading" ? (modelData.level === 1 ? 4 : 2) : 0
            Layout.leftMargin: modelData.kind === "item" ? 4 : 0
            spacing: 6
            Text {
                visible: block.modelData.kind === "item"
                Layout.alignment: Qt.AlignTop
                text: "\u2022"
                color: Theme.secondaryText
                font.pixelSize: Theme.subheadline
            }
            Text {
                Layout.fillWidth: true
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
