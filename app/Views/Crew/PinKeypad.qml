pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tilmora

// The twelve keys: 1 to 9, a blank, 0 and delete. Digits typed on the keyboard
// count too (ASCII 0-9 only); Backspace deletes.
Item {
    id: root
    signal digit(string value)
    signal removeLast

    implicitWidth: 300
    implicitHeight: grid.implicitHeight
    focus: true

    Keys.onPressed: function(event) {
        if (!root.enabled)
            return
        if (event.text.length === 1 && event.text >= "0" && event.text <= "9") {
            root.digit(event.text)
            event.accepted = true
        } else if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            root.removeLast()
            event.accepted = true
        }
    }

    GridLayout {
        id: grid
        width: Math.min(root.width, 300)
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 3
        rowSpacing: 18
        columnSpacing: 18
        LayoutRepeater {
            model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "\u232B"]
            Item {
                id: cell
                required property string modelData
                Layout.fillWidth: true
                Layout.preferredHeight: 68
                PressableCard {
                    anchors.fill: parent
                    visible: cell.modelData !== "" && cell.modelData !== "\u232B"
                    radius: 18
                    focusPolicy: Qt.NoFocus
                    Accessible.name: cell.modelData
                    onClicked: root.digit(cell.modelData)
                    contentItem: Rectangle {
                        radius: 18
                        color: Theme.card
                        border.color: Theme.faded(Theme.warmNeutral, 0.6)
                        Text {
                            anchors.centerIn: parent
                            text: cell.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.title
                            font.weight: Font.Medium
                            color: Theme.text
                        }
                    }
                }
                AppToolButton {
                    anchors.centerIn: parent
                    visible: cell.modelData === "\u232B"
                    symbol: "delete.left"
                    toolTip: Tr.t("Delete")
                    focusPolicy: Qt.NoFocus
                    onClicked: root.removeLast()
                }
            }
        }
    }
}
