import QtQuick
import Tilmora
import TilmoraLabs

// The product's name on the labs' top bars, its second part in the lab green,
// with a small spaced caption under it.
Column {
    id: root
    property int nameSize: Theme.headline
    property string caption
    property real captionSpacing: 1.6
    property int captionSize: Theme.caption2

    spacing: 1
    Row {
        Text {
            text: "Til"
            textFormat: Text.PlainText
            font.pixelSize: root.nameSize
            font.bold: true
            color: "white"
        }
        Text {
            text: "mora"
            textFormat: Text.PlainText
            font.pixelSize: root.nameSize
            font.bold: true
            color: Qt.rgba(0.49, 0.73, 0.63, 1)
        }
    }
    Text {
        text: root.caption
        textFormat: Text.PlainText
        font.pixelSize: root.captionSize
        font.weight: Font.Medium
        font.letterSpacing: root.captionSpacing
        color: Qt.rgba(1, 1, 1, 0.65)
    }
}
