import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The bar under the register in selection mode: how many plants the selection
// stands for, a hint, and the actions the user may take on it.
Rectangle {
    id: root
    required property PlantsViewModel vm
    readonly property bool actionsEnabled: vm.selectionSize > 0 && !vm.resolvingAction

    implicitHeight: column.implicitHeight + 20
    color: Theme.card
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.faded(Theme.slate, 0.1)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 0
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Rectangle {
                implicitWidth: countText.implicitWidth + 20
                implicitHeight: countText.implicitHeight + 8
                radius: height / 2
                color: Theme.moraLight
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: root.vm.selectedPlantCount
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Bold
                    color: Theme.mora
                }
            }
            Spinner {
                visible: root.vm.resolvingAction
                implicitWidth: 16
                implicitHeight: 16
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            Button {
                visible: AppModel.can("plants.update")
                enabled: root.actionsEnabled
                text: Format.glyph("arrow.turn.up.right") + " " + Tr.t("Move")
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                onClicked: root.vm.startAction("move")
            }
            Button {
                visible: AppModel.can("harvests.create")
                enabled: root.actionsEnabled
                highlighted: true
                text: Format.glyph("scalemass") + " " + Tr.t("Harvest")
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                onClicked: root.vm.startAction("harvest")
            }
            ToolButton {
                id: moreButton
                visible: AppModel.can("plants.update")
                enabled: root.actionsEnabled
                contentItem: Icon { symbol: "ellipsis.circle"; size: 22; color: Theme.mora }
                onClicked: moreMenu.open()
                Menu {
                    id: moreMenu
                    y: -implicitHeight
                    MenuItem { text: Tr.t("Assign tags…"); onTriggered: root.vm.startAction("assignTags") }
                    MenuItem { text: Tr.t("Unassign tags…"); onTriggered: root.vm.startAction("unassignTags") }
                    MenuItem { text: Tr.t("Change stage…"); onTriggered: root.vm.startAction("stage") }
                    MenuItem { text: Tr.t("Flag disease / pests…"); onTriggered: root.vm.startAction("health") }
                    MenuSeparator {}
                    MenuItem {
                        text: Tr.t("Mark dead / destroy…")
                        palette.windowText: Theme.red
                        onTriggered: root.vm.startAction("destroy")
                    }
                }
            }
        }
        Text {
            text: { root.vm.selectionSize; root.vm.groupedView; return root.vm.hint() }
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption2
            color: Theme.faded(Theme.slate, 0.55)
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
    }
}
