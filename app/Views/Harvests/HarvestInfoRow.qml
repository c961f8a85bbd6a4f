import QtQuick
import QtQuick.Layouts
import Tilmora

// A label and its value on one line; both are shown as given. The value takes
// the rest of the line, right-aligned, and elides only when that is too short.
RowLayout {
    id: root
    property string label
    property string value
    Layout.fillWidth: true
    spacing: 8
    Text {
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    Text {
        Layout.fillWidth: true
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.text
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
    }
}
