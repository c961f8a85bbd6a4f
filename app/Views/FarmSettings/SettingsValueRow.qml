import QtQuick
import QtQuick.Layouts
import Tilmora

// A labelled value on a settings card: the label (a source text) at the left,
// the value as stored at the right, wrapping when the window is narrow.
RowLayout {
    id: root
    property string label
    property string value

    Layout.fillWidth: true
    spacing: 12
    Text {
        text: Tr.t(root.label)
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.text
        Layout.alignment: Qt.AlignTop
    }
    Text {
        Layout.fillWidth: true
        text: root.value
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
}
