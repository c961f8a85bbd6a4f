import QtQuick
import QtQuick.Layouts
import Tilmora

// The head of one step of the new-farm setup: a symbol, a bold title and the
// subtitle wrapping below. The texts are handed in translated.
ColumnLayout {
    id: root
    property string symbol
    property color tint: Theme.mora
    property string title
    property string subtitle

    Layout.fillWidth: true
    spacing: 10
    // Anchored rather than laid out: the title's height follows its wrapped lines.
    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(icon.implicitHeight, titleLabel.contentHeight)
        Icon {
            id: icon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.symbol
            color: root.tint
            size: 26
        }
        Text {
            id: titleLabel
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title3
            font.bold: true
            color: Theme.text
        }
    }
    Text {
        Layout.fillWidth: true
        text: root.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
}
