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
    // The value wraps in what the label leaves of the row: its width comes from
    // the row, so the row's width never depends on it.
    Item {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        implicitHeight: root.note ? noteText.implicitHeight : valueText.contentHeight
        Text {
            id: valueText
            visible: !root.note
            anchors.left: parent.left
            anchors.right: parent.right
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            color: Theme.text
        }
        TranslatedNote {
            id: noteText
            visible: root.note
            anchors.left: parent.left
            anchors.right: parent.right
            horizontalAlignment: Text.AlignRight
            font.pixelSize: Theme.subheadline
            color: Theme.text
            text: root.value
        }
    }
}
