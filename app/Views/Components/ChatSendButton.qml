import QtQuick
import Tilmora

// A chat's send button: a filled 32-pt circle with an upward arrow, in the
// accent colour while there is something to send and a faded slate while
// there is not (disabled then), so its state reads at a glance.
AppToolButton {
    id: root
    toolTip: Tr.t("Send")
    padding: 4
    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: root.enabled ? Theme.mora : Theme.faded(Theme.slate, 0.3)
        }
        Icon {
            anchors.centerIn: parent
            symbol: "arrow.up"
            size: 20
            color: Theme.onAccent
        }
    }
}
