import QtQuick
import Tilmora
import TilmoraLabs

// The small capsule badge at the right of a lab's top bar.
Rectangle {
    id: root
    property string text
    property real fillOpacity: 0.35
    property real strokeOpacity: 0.2
    property real textOpacity: 0.85
    property real letterSpacing: 1.2

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 12
    radius: height / 2
    color: Qt.rgba(0, 0, 0, root.fillOpacity)
    border.color: Qt.rgba(1, 1, 1, root.strokeOpacity)
    border.width: 1
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: root.letterSpacing
        color: Qt.rgba(1, 1, 1, root.textOpacity)
    }
}
