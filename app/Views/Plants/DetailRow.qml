import QtQuick
import QtQuick.Layouts
import Tilmora

// One label and value line of a record; the label comes translated, the value as stored.
RowLayout {
    property string label
    property string value
    Layout.fillWidth: true
    Text {
        text: parent.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.faded(Theme.slate, 0.55)
    }
    Item { Layout.fillWidth: true }
    Text {
        text: parent.value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: Theme.slate
        Layout.maximumWidth: parent.width * 0.65
    }
}
