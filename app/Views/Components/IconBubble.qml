import QtQuick
import Tilmora

// A symbol on a tinted rounded square.
Rectangle {
    id: root
    property string symbol
    property color tint: Theme.mora
    property real size: 36

    implicitWidth: size
    implicitHeight: size
    radius: size * 0.3
    color: Theme.faded(tint, 0.14)

    Icon {
        anchors.centerIn: parent
        symbol: root.symbol
        color: root.tint
        size: root.size * 0.44
    }
}
