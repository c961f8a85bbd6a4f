import QtQuick
import QtQuick.Layouts
import Tilmora

// The bar under the register in selection mode: how many plants the selection
// stands for, a hint, and the actions the user may take on it.
Rectangle {
    id: root
    required property PlantsViewModel vm
    readonly property bool actionsEnabled: vm.selection.size > 0 && !vm.resolvingAction

    implicitHeight: column.implicitHeight + 20
    color: Theme.card
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.separator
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
                    text: Tr.count(root.vm.selection.plantCount)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Bold
                    color: Theme.moraText
                }
            }
            Spinner {
                visible: root.vm.resolvingAction
                implicitWidth: Theme.iconSize
                implicitHeight: Theme.iconSize
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            AppButton {
                visible: root.vm.canUpdateSelection
                enabled: root.actionsEnabled
                symbol: "arrow.turn.up.right"
                text: Tr.t("Move")
                onClicked: root.vm.startAction("move")
            }
            AppButton {
                visible: root.vm.canHarvestSelection
                enabled: root.actionsEnabled
                role: "default"
                symbol: "scalemass"
                text: Tr.t("Harvest")
                onClicked: root.vm.startAction("harvest")
            }
            AppToolButton {
                id: moreButton
                visible: root.vm.canUpdateSelection
                enabled: root.actionsEnabled
                symbol: "ellipsis.circle"
                toolTip: Tr.t("More")
                Accessible.role: Accessible.ButtonMenu
                onClicked: moreMenu.popup(moreButton, 0, -moreMenu.implicitHeight)
                AppMenu {
                    id: moreMenu
                    AppMenuItem { text: Tr.t("Assign tags…"); symbol: "tag"; onTriggered: root.vm.startAction("assignTags") }
                    AppMenuItem { text: Tr.t("Unassign tags…"); symbol: "tag.slash"; onTriggered: root.vm.startAction("unassignTags") }
                    AppMenuItem { text: Tr.t("Change stage…"); symbol: "leaf.arrow.circlepath"; onTriggered: root.vm.startAction("stage") }
                    AppMenuItem { text: Tr.t("Flag disease / pests…"); symbol: "cross.case"; onTriggered: root.vm.startAction("health") }
                    AppMenuSection {}
                    AppMenuItem {
                        text: Tr.t("Mark dead / destroy…")
                        symbol: "trash"
                        destructive: true
                        onTriggered: root.vm.startAction("destroy")
                    }
                }
            }
        }
        Text {
            objectName: "bulkBarHint"
            visible: text !== ""
            text: root.vm.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
    }
}
