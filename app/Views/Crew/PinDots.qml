pragma ComponentBehavior: Bound
import QtQuick
import Tilmora

// The row of PIN dots: one filled per digit typed. Raising `shake` swings the
// row sideways three times and brings it back where it was.
Item {
    id: root
    property int length: 4
    property int filled: 0
    property int shake: 0

    implicitWidth: row.implicitWidth
    implicitHeight: 36

    onShakeChanged: if (shake > 0) swing.restart()

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 20
        Repeater {
            model: root.length
            Rectangle {
                required property int index
                width: 18
                height: 18
                radius: 9
                color: index < root.filled ? Theme.mora : "transparent"
                border.color: Theme.warmNeutral
                border.width: 1.5
            }
        }
    }
    NumberAnimation {
        id: swing
        target: row
        property: "x"
        duration: 360
        from: 0
        to: 0
        easing.type: Easing.Linear
        // x = 8 * sin(t * 3 * pi), t from 0 to 1
        onStarted: phase.restart()
    }
    NumberAnimation {
        id: phase
        target: shaker
        property: "t"
        from: 0
        to: 1
        duration: 360
    }
    QtObject {
        id: shaker
        property real t: 1
        onTChanged: row.x = 8 * Math.sin(t * Math.PI * 3)
    }
}
