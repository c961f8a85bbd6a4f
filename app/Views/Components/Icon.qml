import QtQuick
import Tilmora

// A symbol by the name screens use ("checkmark.seal"), drawn from the icon
// font; a small ring stands in when the font or the name is missing.
Item {
    id: root
    property string symbol
    property color color: Theme.slate
    property real size: 16
    readonly property string glyph: Format.glyph(symbol)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        visible: root.glyph !== ""
        text: root.glyph
        textFormat: Text.PlainText
        font.family: Format.iconFontFamily
        font.pixelSize: root.size
        color: root.color
    }
    Rectangle {
        anchors.centerIn: parent
        visible: root.glyph === ""
        width: root.size * 0.45
        height: width
        radius: width / 2
        color: "transparent"
        border.color: root.color
        border.width: Math.max(1, root.size / 12)
    }
}
