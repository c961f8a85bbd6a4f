import QtQuick
import Tilmora

// A pin on the wired lab's captured picture, its centre on the structure's.
Item {
    id: root
    width: 34
    height: 34

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.faded(Theme.mora, 0.28)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 14
        height: 14
        radius: 7
        color: Theme.mora
        border.color: "white"
        border.width: 2
    }
    Icon {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -18
        symbol: "mappin"
        color: "white"
        size: 11
    }
}
