import QtQuick
import QtQuick.Layouts
import Tilmora

// One line of a tag sheet's summary: the label (a source text) at the left,
// the value at the right in semibold.
RowLayout {
    id: root
    property string label
    property string value

    spacing: 8
    Layout.fillWidth: true
    Text {
        text: Tr.t(root.label)
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
        Layout.fillWidth: true
    }
    Text {
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        font.weight: Font.DemiBold
        color: Theme.text
    }
}
