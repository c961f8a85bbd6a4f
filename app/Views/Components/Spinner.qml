import QtQuick
import Tilmora

// A small spinning arc for buttons and rows.
Item {
    id: root
    property color color: Theme.slate
    implicitWidth: 16
    implicitHeight: 16

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: Math.max(1.5, root.width / 8)
        border.color: Theme.faded(root.color, 0.25)
    }
    Rectangle {
        id: dot
        width: Math.max(3, root.width / 4)
        height: width
        radius: width / 2
        color: root.color
        x: root.width / 2 - width / 2
        y: 0
    }
    RotationAnimator on rotation {
        running: root.visible
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
    }
}
