import QtQuick
import QtQuick.Controls
import Tilmora

// A modal form over the window. Put the form inside; open() shows it,
// close() (or Escape, or a click outside) dismisses it, and `dismissed`
// fires however it ended.
Popup {
    id: root
    property real preferredWidth: 560
    signal dismissed

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(preferredWidth, parent ? parent.width - 48 : preferredWidth)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: Theme.canvas
        radius: 16
        border.color: Theme.faded(Theme.warmNeutral, 0.8)
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    onClosed: dismissed()
}
