import QtQuick
import QtQuick.Controls
import Tilmora

// The text field of a tag: monospaced, capital letters asked of the keyboard,
// on the theme's card colour in light and dark.
TextField {
    id: root
    font.family: "monospace"
    font.pixelSize: Theme.subheadline
    color: Theme.slate
    placeholderTextColor: Theme.faded(Theme.slate, 0.45)
    selectionColor: Theme.faded(Theme.mora, 0.35)
    selectedTextColor: Theme.slate
    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    background: Rectangle {
        radius: 10
        color: Theme.card
        border.width: root.activeFocus ? 1.5 : 1
        border.color: root.activeFocus ? Theme.mora : Theme.faded(Theme.slate, 0.2)
    }
}
