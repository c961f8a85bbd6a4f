import QtQuick
import Tilmora

// An operator's initials on a brand-tinted circle; "?" when there are none.
Rectangle {
    id: root
    property real size: 40
    property string initials: ""
    width: size
    height: size
    radius: size / 2
    color: Theme.faded(Theme.mora, 0.18)
    Text {
        anchors.centerIn: parent
        text: root.initials !== "" ? root.initials : "?"
        textFormat: Text.PlainText
        font.pixelSize: Math.max(8, root.size * 0.4)
        font.weight: Font.DemiBold
        color: Theme.moraText
    }
}
