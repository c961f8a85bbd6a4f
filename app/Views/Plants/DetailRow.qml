import QtQuick
import QtQuick.Layouts
import Tilmora

// One label and value line of a record; the label comes translated, the value
// as stored. The value keeps its width up to two thirds of the row and elides
// beyond; the label takes the rest.
Item {
    id: root
    property string label
    property string value
    Layout.fillWidth: true
    implicitWidth: labelText.implicitWidth + 12 + valueText.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    Text {
        id: labelText
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, root.width - valueText.width - 12)
        text: root.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    Text {
        id: valueText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, root.width * 0.65)
        text: root.value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: Theme.text
    }
}
