import QtQuick
import QtQuick.Layouts
import Tilmora

// One message of a chat: the person's at the right on the brand colour as
// plain text, an answer at the left on a card as Markdown.
Item {
    id: root
    property bool user: false
    property string content
    // A fixed text shown plainly in an answer bubble (the greeting).
    property string plain
    implicitHeight: bubble.height

    Rectangle {
        id: bubble
        readonly property real maxWidth: root.width - 40
        // Answers take the whole row (rich text reports no useful width of its
        // own); the person's words take what they need.
        width: root.user ? Math.min(maxWidth, Math.max(body.implicitWidth, 40) + 28) : maxWidth
        height: body.implicitHeight + 20
        x: root.user ? root.width - width : 0
        radius: 16
        color: root.user ? Theme.mora : Theme.card
        border.width: root.user ? 0 : 1
        border.color: Theme.faded(Theme.warmNeutral, 0.6)

        ColumnLayout {
            id: body
            x: 14
            y: 10
            width: bubble.width - 28
            spacing: 4
            Text {
                visible: root.user || root.plain !== ""
                Layout.fillWidth: true
                Layout.maximumWidth: bubble.maxWidth - 28
                text: root.user ? root.content : root.plain
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                color: root.user ? Theme.onAccent : Theme.text
            }
            MarkdownMessageView {
                visible: !root.user && root.plain === ""
                Layout.fillWidth: true
                Layout.maximumWidth: bubble.maxWidth - 28
                content: root.user ? "" : root.content
                foregroundColor: Theme.text
            }
        }
    }
}
