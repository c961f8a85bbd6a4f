import QtQuick
import QtQuick.Layouts
import Tilmora

// A label at the left and a value at the right, as given (labels already
// translated, values as stored); a value to type into Metrc can be selected.
RowLayout {
    id: root
    property string label
    property string value
    property bool alert: false
    property bool selectable: false
    spacing: 12

    Text {
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: Math.min(implicitWidth, root.width * 0.45)
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    Item { Layout.fillWidth: true }
    TextEdit {
        Layout.alignment: Qt.AlignTop
        Layout.maximumWidth: root.width * 0.55
        readOnly: true
        selectByMouse: root.selectable
        activeFocusOnPress: root.selectable
        text: root.value
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignRight
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: root.alert ? Theme.redText : Theme.text
    }
}
