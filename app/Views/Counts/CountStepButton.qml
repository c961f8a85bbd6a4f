import QtQuick
import Tilmora

// A round plus or minus button of the counting sheet.
PressableCard {
    id: root
    property string symbol
    property string label
    radius: 24
    Accessible.name: root.label
    contentItem: Rectangle {
        implicitWidth: 48
        implicitHeight: 48
        radius: 24
        color: Theme.faded(Theme.mora, 0.12)
        Icon {
            anchors.centerIn: parent
            symbol: root.symbol
            color: Theme.moraText
            size: 24
        }
    }
}
