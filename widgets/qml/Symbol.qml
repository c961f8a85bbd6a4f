import QtQuick
import TilmoraWidgets

// A symbol by its name ("leaf.fill"); a small ring stands in when the icon font is missing.
Item {
    id: root
    property string symbol
    property color color: WidgetTheme.slate
    property real size: 16
    readonly property string glyph: WidgetSymbols.glyph(symbol)
    // "leaf" beside "leaf.fill": the font has one glyph for both, drawn here as its outline.
    readonly property bool outlined: WidgetSymbols.outlined(symbol)

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        visible: root.glyph !== ""
        text: root.glyph
        textFormat: Text.PlainText
        font.family: WidgetSymbols.fontFamily
        font.pixelSize: root.size
        color: root.outlined ? "transparent" : root.color
        style: root.outlined ? Text.Outline : Text.Normal
        styleColor: root.color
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
