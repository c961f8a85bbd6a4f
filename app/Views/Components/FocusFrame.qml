import QtQuick
import Tilmora

// The keyboard-focus ring of a control: a rounded outline just outside the
// control's bounds, shown while the control has focus from the keyboard.
// Put it inside the control (it follows its parent by default) or inside the
// control's background with `control` set.
Rectangle {
    id: root
    property Item control: parent
    // Outward offset; negative values draw the ring inside (rows in a card).
    property real offset: 3
    property real controlRadius: Theme.controlRadius
    // Any item can carry the frame: visualFocus is read where the control has it, activeFocus otherwise.
    readonly property bool shown: control && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus) // qmllint disable type

    anchors.fill: parent
    anchors.margins: -offset
    radius: Math.max(0, controlRadius + offset)
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown && control.enabled
    z: 10
}
