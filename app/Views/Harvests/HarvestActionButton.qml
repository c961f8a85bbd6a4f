import QtQuick
import QtQuick.Layouts
import Tilmora

// A section's action: a symbol and a source text, in the brand colour.
AppButton {
    id: root
    property string label
    Layout.alignment: Qt.AlignLeft
    role: "flat"
    leftPadding: 4
    text: Tr.t(label)
}
