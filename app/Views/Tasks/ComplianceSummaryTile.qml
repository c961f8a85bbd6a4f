import QtQuick
import QtQuick.Layouts
import Tilmora

// One count of the Metrc prep summary: a tinted symbol, the number and its
// label (shown as given). With `actionable` it is a button with a chevron.
PressableCard {
    id: root
    property int value: 0
    property string label
    property string symbol
    property color tint: Theme.mora
    property bool actionable: false

    enabled: actionable
    radius: 16
    hoverWash: actionable
    Accessible.name: root.value + " " + root.label

    contentItem: Rectangle {
        implicitWidth: column.implicitWidth + 16
        implicitHeight: column.implicitHeight + 28
        radius: 16
        color: Theme.faded(root.tint, 0.09)
        ColumnLayout {
            id: column
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 30
                implicitHeight: 30
                radius: 15
                color: Theme.faded(root.tint, 0.16)
                Icon {
                    anchors.centerIn: parent
                    symbol: root.symbol
                    color: root.tint
                    size: 14
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: root.value
                textFormat: Text.PlainText
                font.pixelSize: Theme.title2
                font.weight: Font.Bold
                color: Theme.text
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 3
                Text {
                    text: root.label
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Icon {
                    visible: root.actionable
                    symbol: "chevron.right"
                    color: Theme.secondaryText
                    size: Theme.caption2
                }
            }
        }
    }
}
