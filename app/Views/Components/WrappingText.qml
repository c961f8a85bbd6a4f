import QtQuick
import QtQuick.Layouts
import Tilmora

// A text that wraps beside other items in a row: anchored to the width the row
// gives it, so its height follows its lines (a wrapped Text laid out directly
// in a RowLayout is measured before it knows its width).
Item {
    id: root
    property alias text: label.text
    property alias color: label.color
    property alias font: label.font
    property alias horizontalAlignment: label.horizontalAlignment

    Layout.fillWidth: true
    implicitHeight: label.contentHeight
    Text {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
    }
}
