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
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Icon {
            symbol: root.symbol
            color: root.tint
            size: 26
        }
        Text {
            Layout.fillWidth: true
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
