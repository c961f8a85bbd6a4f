import QtQuick
import QtQuick.Templates as T
import Tilmora

// The app's progress bar: a rounded track in a light shade of its colour,
// filled from the left as far as `value` goes from `from` to `to`.
T.ProgressBar {
    id: root
    property color color: Theme.mora

    implicitWidth: 120
    implicitHeight: 6
    Accessible.role: Accessible.ProgressBar

    background: Rectangle {
        implicitHeight: 6
        radius: height / 2
        color: Theme.faded(root.color, 0.18)
    }
    contentItem: Item {
        implicitHeight: 6
        Rectangle {
            objectName: "progressFill"
            width: parent.width * root.visualPosition
            height: parent.height
            radius: height / 2
            color: root.color
        }
    }
}
