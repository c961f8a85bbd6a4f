import QtQuick
import QtQuick.Layouts
import Tilmora

// A detail row of a certificate: the label (source text) and the value as
// given, right-aligned; a note also shows its translation below it.
RowLayout {
    id: root
    property string label
    property string value
    property bool note: false

    Layout.fillWidth: true
    spacing: 12
    Text {
        Layout.alignment: Qt.AlignTop
        text: Tr.t(root.label)
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    Item { Layout.fillWidth: true }
    Text {
        visible: !root.note
        Layout.maximumWidth: root.width * 0.65
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        color: Theme.text
    }
    TranslatedNote {
        visible: root.note
        Layout.maximumWidth: root.width * 0.65
        text: root.value
    }
}
