import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One item of the Metrc prep checklist: its tick (a spinner while it changes),
// the title (struck through once done), cadence and severity, and while open
// its description. Clicking it ticks or unticks it.
T.AbstractButton {
    id: root
    required property var item
    property bool busy: false

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 12
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: item.title
    Accessible.checked: item.completed
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Theme.controlRadius
        color: root.down ? Theme.pressed : Theme.hover
        visible: (root.hovered || root.down) && root.enabled
        FocusFrame { control: root; offset: 0 }
    }

    contentItem: Item {
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Item {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 26
                implicitHeight: 26
                Spinner {
                    anchors.centerIn: parent
                    visible: root.busy
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !root.busy
                    symbol: root.item.completed ? "checkmark.circle.fill" : "circle"
                    color: root.item.completed ? Theme.moraText : Theme.faded(Theme.slate, 0.35)
                    size: 23
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: root.item.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    font.strikeout: root.item.completed
                    color: root.item.completed ? Theme.secondaryText : Theme.text
                }
                RowLayout {
                    spacing: 8
                    Icon {
                        symbol: root.item.cadenceSymbol
                        color: Theme.secondaryText
                        size: Theme.caption2
                    }
                    Text {
                        text: root.item.cadence
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                    StatusChip {
                        visible: root.item.severity !== ""
                        text: root.item.severity
                        color: Theme.faded(Theme.red, 0.14)
                        foreground: Theme.redText
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: !root.item.completed && root.item.description !== ""
                    text: root.item.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
            }
        }
    }
}
