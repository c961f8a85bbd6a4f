pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Crew & devices": every crew operator with roles, farm access and status;
// holders of crew.manage add operators, change roles and farms, reset PINs and
// turn operators off and on.
Item {
    id: root
    signal done
    // The stacking of this screen's menu, question and sheets: above the
    // cover it is shown in when that cover stands over other covers (the lock).
    property real popupZ: 0

    CrewManagementViewModel { id: vm }
    Component.onCompleted: vm.load()
    RefreshShortcut {
        page: root
        onActivated: vm.load()
    }

    function close() {
        if (root.StackView.view)
            root.StackView.view.pop()
        else
            root.done()
    }

    Rectangle { anchors.fill: parent; color: Theme.canvas }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            AppButton {
                text: Tr.t("Done")
                role: "flat"
                onClicked: root.close()
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t("Crew & devices")
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                enabled: !vm.loading
                onClicked: vm.load()
            }
            AppToolButton {
                visible: vm.canManage
                symbol: "person.badge.plus"
                toolTip: Tr.t("Add operator")
                onClicked: { vm.clearError(); addSheet.open() }
            }
            Item { visible: !vm.canManage; implicitWidth: 32 }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: Math.min(parent.width - 32, 720)
                x: (parent.width - width) / 2
                spacing: 12
                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.error
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: !vm.loading && vm.operators.length === 0
                    spacing: 10
                    Icon { Layout.alignment: Qt.AlignHCenter; symbol: "person.2.badge.key"; size: 30; color: Theme.secondaryText }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("No crew operators yet")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headline
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: Tr.t("Add an operator so on-site workers can unlock a shared device with a PIN.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        visible: vm.canManage
                        role: "default"
                        symbol: "person.badge.plus"
                        text: Tr.t("Add operator")
                        onClicked: { vm.clearError(); addSheet.open() }
                    }
                }
                ListCard {
                    Layout.fillWidth: true
                    visible: vm.operators.length > 0
                    LayoutRepeater {
                        model: vm.operators
                        ListRow {
                            id: row
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            separator: index > 0
                            chevron: false
                            Accessible.name: modelData.displayName
                            contentItem: RowLayout {
                                spacing: 12
                                CrewAvatar {
                                    size: 40
                                    initials: row.modelData.initials
                                    pictureUrl: row.modelData.avatarUrl
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text {
                                        Layout.fillWidth: true
                                        text: row.modelData.displayName
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: Theme.subheadline
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: row.modelData.rolesLine
                                        textFormat: Text.PlainText
                                        wrapMode: Text.WordWrap
                                        font.pixelSize: Theme.caption2
                                        font.weight: Font.Medium
                                        color: Theme.moraText
                                    }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 4
                                        Icon {
                                            symbol: row.modelData.allFarms ? "building.2" : "mappin.and.ellipse"
                                            size: Theme.caption2
                                            color: Theme.secondaryText
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: row.modelData.farmLabel
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.caption2
                                            color: Theme.secondaryText
                                        }
                                    }
                                    StatusChip {
                                        text: row.modelData.status === "locked" ? Tr.tIn("Locked", "crew member")
                                            : row.modelData.status === "active" ? Tr.tIn("Active", "crew member")
                                            : Tr.tIn("Inactive", "crew member")
                                        color: Theme.faded(row.modelData.status === "locked" ? Theme.amber
                                            : row.modelData.status === "active" ? Theme.mora : Theme.slate, 0.14)
                                        foreground: row.modelData.status === "locked" ? Theme.amberText
                                            : row.modelData.status === "active" ? Theme.moraText : Theme.secondaryText
                                    }
                                }
                                Spinner {
                                    visible: vm.canManage && vm.busyIds.indexOf(row.modelData.id) >= 0
                                    color: Theme.secondaryText
                                }
                                AppToolButton {
                                    visible: vm.canManage && vm.busyIds.indexOf(row.modelData.id) < 0
                                    symbol: "ellipsis.circle"
                                    toolTip: Tr.t("More")
                                    onClicked: {
                                        vm.clearError()
                                        menu.target = row.modelData
                                        menu.popup(this, 0, height)
                                    }
                                }
                            }
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: Tr.t("Workers unlock a shared device with a 4-digit PIN instead of a full login. The roles you assign control exactly what each operator can do.")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }
            }
        }
    }
    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }

    AppMenu {
        id: menu
        z: root.popupZ
        property var target: ({})
        AppMenuItem {
            text: Tr.t("Edit roles & farms")
            symbol: "slider.horizontal.3"
            enabled: menu.target.editable === true
            onTriggered: editSheet.openFor(menu.target)
        }
        AppMenuItem {
            text: Tr.t("Reset PIN")
            symbol: "key"
            onTriggered: pinSheet.openFor(menu.target)
        }
        AppMenuItem {
            text: menu.target.isActive ? Tr.t("Deactivate") : Tr.t("Reactivate")
            symbol: menu.target.isActive ? "person.crop.circle.badge.xmark" : "person.crop.circle.badge.checkmark"
            destructive: menu.target.isActive === true
            onTriggered: { confirm.target = menu.target; confirm.open() }
        }
    }
    ConfirmDialog {
        id: confirm
        z: root.popupZ
        property var target: ({})
        translateTitle: false
        title: Tr.format(target.isActive ? "Deactivate {0}?" : "Reactivate {0}?", target.displayName || "")
        message: target.isActive ? Tr.t("Their PIN stops working on all shared devices until reactivated.") : ""
        confirmText: target.isActive ? "Deactivate" : "Reactivate"
        destructive: target.isActive === true
        onAccepted: vm.setActive(target.id, !target.isActive)
    }

    AddCrewOperatorSheet { id: addSheet; model: vm; z: root.popupZ }
    EditCrewOperatorSheet { id: editSheet; model: vm; z: root.popupZ }
    ResetCrewPinSheet { id: pinSheet; model: vm; z: root.popupZ }
}
