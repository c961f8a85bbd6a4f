import QtQuick

// A capsule track with the filled share over it, never thinner than 4 points.
Item {
    id: root
    property real fraction: 0
    property color tint: WidgetTheme.water
    property real minimumFill: 4
    implicitHeight: 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: WidgetTheme.quaternaryFill
    }
    Rectangle {
        height: parent.height
        width: Math.min(parent.width, Math.max(root.minimumFill, parent.width * root.fraction))
        radius: height / 2
        color: root.tint
    }
}
