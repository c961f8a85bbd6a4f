import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One lot of the register: count and cultivar, tag run and untagged plants,
// space, stage. The list holds the keyboard focus; `current` marks the row it
// acts on.
T.AbstractButton {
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
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: 10
    bottomPadding: 10
    leftPadding: 16
    rightPadding: 16
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: countText.text + (cultivarName !== "" ? ", " + cultivarName : "")
                     + (tagLabel !== "" ? ", " + tagLabel : "") + (spaceName !== "" ? ", " + spaceName : "")
    Accessible.checkable: selecting
    Accessible.checked: selected
    Accessible.onPressAction: activated(index, 0)

    background: CardRowBackground {
        control: root
        first: root.index === 0
        last: root.ListView.view ? root.index === root.ListView.view.count - 1 : true
        selected: root.selected
        current: root.current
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
            color: root.selected ? Theme.moraText : Theme.secondaryText
            size: Theme.iconSize + 4
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    id: countText
                    text: root.plantCount + " " + Tr.t(root.plantCount === 1 ? "plant" : "plants")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Bold
                    color: Theme.text
                }
                Text {
                    visible: root.cultivarName !== ""
                    text: root.cultivarName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                    Layout.fillWidth: true
                }
            }
            Flow {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    visible: root.tagLabel !== ""
                    width: Math.min(implicitWidth, parent.width)
                    text: root.tagLabel
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: Theme.text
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
                    foreground: Theme.secondaryText
                }
            }
            Text {
                visible: root.spaceName !== ""
                text: root.spaceName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
                Layout.fillWidth: true
            }
        }
        PlantStageChip { stage: root.stage }
        Icon {
            visible: !root.selecting
            symbol: "chevron.right"
            color: Theme.secondaryText
            size: Theme.caption
        }
    }
}
