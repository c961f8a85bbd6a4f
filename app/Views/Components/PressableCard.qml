import QtQuick
import QtQuick.Templates as T
import Tilmora

// A button whose label is a card: drawn unchanged, with a light wash while
// the pointer is over it, a focus ring when reached with Tab, shrinking
// slightly while pressed. Enter and Space activate it. It adds no background
// of its own; set `radius` to the card's corner radius so the wash and the
// ring follow it.
T.AbstractButton {
    id: root
    property real radius: Theme.radius
    property bool hoverWash: true

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    focusPolicy: Qt.StrongFocus
    scale: pressed ? 0.965 : 1.0
    opacity: pressed ? 0.9 : 1.0
    transformOrigin: Item.Center
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: Theme.hover
        visible: root.hoverWash && root.hovered && root.enabled
        z: 5
    }
    FocusFrame {
        control: root
        controlRadius: root.radius
    }

    Behavior on scale {
        enabled: !Appearance.reduceMotion
        SpringAnimation { spring: 6; damping: 0.45; epsilon: 0.001 }
    }
    Behavior on opacity {
        NumberAnimation { duration: 120 }
    }
}
