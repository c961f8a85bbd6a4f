import QtQuick
import QtQuick.Controls
import Tilmora

// A full-window screen over everything, with no dismiss gesture: only the
// content's own actions close it.
Popup {
    id: root
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        color: Theme.canvas
    }
}
