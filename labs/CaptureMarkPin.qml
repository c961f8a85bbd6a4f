import QtQuick
import Tilmora
import TilmoraLabs

// A pin on the capture preview's captured picture, its centre on the structure's.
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
    // The pin glyph, 18 points above the dot: a head and its stem.
    Item {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -18
        width: 9
        height: 12
        Rectangle {
            width: 9
            height: 9
            radius: 4.5
            color: "white"
        }
        Rectangle {
            x: 3.5
            y: 7
            width: 2
            height: 5
            color: "white"
        }
    }
}
