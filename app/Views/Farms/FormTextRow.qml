import QtQuick
import QtQuick.Layouts
import Tilmora

// One single-line field of a form whose placeholder is its label (a source text).
AppTextField {
    id: root
    property string label
    Layout.fillWidth: true
    placeholderText: Tr.t(label)
    Accessible.name: Tr.t(label)
}
