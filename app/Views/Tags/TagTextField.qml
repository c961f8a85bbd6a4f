import QtQuick
import Tilmora

// The text field of a tag: the app's text field in monospace, capital
// letters asked of the keyboard.
AppTextField {
    font.family: "monospace"
    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
}
