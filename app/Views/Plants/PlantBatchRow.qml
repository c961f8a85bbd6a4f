import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One lot of the register: count and cultivar, tag run and untagged plants, space, stage.
ItemDelegate {
    id: root
    required property int index
    required property string rowKey
    required property int plantCount
    required property string cultivarName
    required property string tagLabel
    required property int untaggedCount
    required property string spaceName
    required property string stage
    required property bool selected
    property bool selecting: false
    property bool current: false
    signal activated(int index, int modifiers)

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 10
    leftPadding: 16
    rightPadding: 16
    background: Rectangle {
        color: root.selected ? Theme.faded(Theme.mora, 0.12) : root.hovered ? Theme.faded(Theme.slate, 0.04) : Theme.card
        border.color: root.current ? Theme.faded(Theme.mora, 0.5) : "transparent"
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            height: 1
            color: Theme.faded(Theme.slate, 0.08)
        }
    }
    onClicked: activated(index, 0)
    TapHandler {
        acceptedModifiers: Qt.ShiftModifier | Qt.ControlModifier | Qt.MetaModifier
        onTapped: function(point) { root.activated(root.index, point.modifiers) }
    }

    contentItem: RowLayout {
        spacing: 10
        Icon {
            visible: root.selecting
            symbol: root.selected ? "checkmark.circle.fill" : "circle"
            color: root.selected ? Theme.mora : Theme.faded(Theme.slate, 0.35)
            size: 20
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            RowLayout {
                spacing: 5
                Text {
                    text: root.plantCount + " " + Tr.t(root.plantCount === 1 ? "plant" : "plants")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Bold
                    color: Theme.slate
                }
                Text {
                    visible: root.cultivarName !== ""
                    text: root.cultivarName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: Theme.faded(Theme.slate, 0.55)
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                spacing: 5
                Text {
                    visible: root.tagLabel !== ""
                    text: root.tagLabel
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: Theme.faded(Theme.slate, 0.8)
                }
                UntaggedBatchLabel {
                    visible: root.tagLabel !== "" && root.untaggedCount >= 1
                    text: root.untaggedCount + " " + Tr.t("untagged")
                    chipStyle: true
                    fontSize: Theme.caption2
                }
                UntaggedBatchLabel {
                    visible: root.tagLabel === ""
                    text: Tr.t("Untagged")
                    fontSize: Theme.caption
                    foreground: Theme.faded(Theme.slate, 0.55)
                }
            }
            Text {
                visible: root.spaceName !== ""
                text: root.spaceName
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.faded(Theme.slate, 0.55)
            }
        }
        PlantStageChip { stage: root.stage }
        Icon {
            visible: !root.selecting
            symbol: "chevron.right"
            color: Theme.faded(Theme.slate, 0.3)
            size: 14
        }
    }
}
