import QtQuick
import Tilmora

// A screen's search field: a text field with the magnifying glass, a clear
// button, Escape to clear and Ctrl+F to reach it from anywhere on the screen.
AppTextField {
    leadingSymbol: "magnifyingglass"
    findShortcut: true
    inputMethodHints: Qt.ImhNoPredictiveText
    Accessible.role: Accessible.EditableText
}
