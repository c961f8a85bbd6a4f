import QtQuick
import Tilmora
import TilmoraLabs

// The lab's label chip: a dark capsule with a coloured dot, floated over a
// structure once the scan finds it.
Rectangle {
    id: root
    property string text
    property color dot: "white"

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(0.07, 0.12, 0.08, 0.72)
    border.color: Qt.rgba(1, 1, 1, 0.14)
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: root.dot
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Qt.rgba(0.95, 0.95, 0.92, 1)
        }
    }
}
