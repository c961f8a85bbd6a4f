import QtQuick
import QtQuick.Layouts
import Tilmora

// The wide brand button of forms and first-run screens: white text on a mora
// capsule (or rounded rectangle), with an optional spinner. Disabled, it turns
// a quiet grey so it never looks clickable.
PressableCard {
    id: root
    property bool busy: false
    property bool capsule: true
    property real maximumWidth: 420

    Layout.fillWidth: true
    Layout.maximumWidth: maximumWidth
    Layout.alignment: Qt.AlignHCenter
    verticalPadding: 14
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: root.capsule ? height / 2 : Theme.radius
        color: root.enabled || root.busy ? Theme.mora : Theme.faded(Theme.slate, 0.18)
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Spinner {
                visible: root.busy
                width: visible ? 16 : 0
                height: 16
                color: Theme.onAccent
            }
            Text {
                id: label
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: root.enabled || root.busy ? Theme.onAccent : Theme.secondaryText
            }
        }
    }
}
