import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A labelled text field of a harvest form, its text at the trailing edge.
// `label` is shown as given (callers translate); `placeholder` is a source text.
RowLayout {
    id: root
    property string label
    property string placeholder
    property alias text: field.text
    property alias field: field
    property bool numeric: true
    signal edited

    Layout.fillWidth: true
    spacing: 12
    Text {
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.body
        color: Theme.text
        Layout.preferredWidth: implicitWidth
    }
    AppTextField {
        id: field
        Layout.fillWidth: true
        placeholderText: Tr.t(root.placeholder)
        horizontalAlignment: root.numeric ? Text.AlignRight : Text.AlignLeft
        inputMethodHints: root.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
        Accessible.name: root.label
        onTextEdited: root.edited()
    }
}
