import QtQuick
import Tilmora

// A capsule status label. `text` is a status as the backend writes it
// ("in_progress"); callers translate before they build the chip.
Rectangle {
    id: root
    property string text
    property color foreground: Theme.moraText
    color: Theme.faded(Theme.mora, 0.14)

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2

    Text {
        id: label
        anchors.centerIn: parent
        text: Format.chipLabel(root.text)
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        color: root.foreground
    }
}
