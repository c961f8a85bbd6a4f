import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One plant of the register: its tag (or its lot's), space and stage. The
// list holds the keyboard focus; `current` marks the row it acts on.
T.AbstractButton {
    id: root
    required property int index
    required property string rowKey
    required property var tagPlant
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
    Accessible.name: {
        const tag = tagPlant && tagPlant.official_uid ? tagPlant.official_uid
                  : tagPlant && tagPlant.lot && tagPlant.lot.official_uid ? tagPlant.lot.official_uid : Tr.t("Untagged")
        return spaceName !== "" ? tag + ", " + spaceName : tag
    }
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
            PlantTagLabel {
                plant: root.tagPlant
                fontSize: Theme.footnote
                textColor: Theme.text
                Layout.fillWidth: true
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
