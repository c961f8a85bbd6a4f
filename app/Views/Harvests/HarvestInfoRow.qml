import QtQuick
import QtQuick.Layouts
import Tilmora

// A label and its value on one line; both are shown as given.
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
    Item { Layout.fillWidth: true }
    Text {
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.text
        elide: Text.ElideLeft
        Layout.maximumWidth: root.width * 0.65
        horizontalAlignment: Text.AlignRight
    }
}
