import QtQuick
import Tilmora

// The background of one row of a long list drawn as one rounded card (a
// ListView's delegates, where a ListCard cannot hold them): the first row
// rounds the card's top corners, the last its bottom ones, rows after the
// first draw a separator. Hover and press washes, the selection tint and the
// focus ring sit inside the card. `current` shows the ring for the list's
// keyboard row (the list holds the focus, not the row).
Item {
    id: root
    // The row (a button); as its background, its parent.
    property Item control: parent
    property bool first: false
    property bool last: false
    property bool selected: false
    property bool current: false
    property real radius: Theme.radius + 6
    property real separatorInset: 16

    // The card: rounded where the list begins or ends, square between rows.
    Rectangle {
        anchors.fill: parent
        radius: root.first || root.last ? root.radius : 0
        color: Theme.card
        Rectangle {
            visible: root.first && !root.last
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height / 2, root.radius)
            color: Theme.card
        }
        Rectangle {
            visible: root.last && !root.first
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: Math.min(parent.height / 2, root.radius)
            color: Theme.card
        }
    }
    Rectangle {
        visible: !root.first
        x: root.separatorInset
        width: parent.width - root.separatorInset
        height: 1
        color: Theme.separator
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: Theme.controlRadius
        color: root.selected ? Theme.faded(Theme.mora, Theme.dark ? 0.26 : 0.14)
             // The control is any button the row sits in; down, hovered and visualFocus are read only where it has them.
             : root.control && root.control.down ? Theme.pressed : Theme.hover // qmllint disable type
        // The control is the row button that holds this background: hovered and down are its own.
        visible: root.selected || (!!root.control && (!!root.control.hovered || !!root.control.down) && root.control.enabled) // qmllint disable type
    }
    // The ring of the list's current row, or of a row that holds the focus itself.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: Theme.controlRadius
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
        // The control is the row button that holds this background: visualFocus is its own.
        visible: root.current || (!!root.control && !!root.control.visualFocus) // qmllint disable type
    }
}
