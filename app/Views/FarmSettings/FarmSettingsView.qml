pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One farm's settings, opened as "Farm settings" from its page: the farm's
// details, its tag sets (one per licence) with the editor and the move of
// spaces between sets, who reaches the farm and through which roles (grant,
// invite, remove), and archiving or restoring the farm. Every opening loads
// afresh; a sheet's success and its closing both reload what it changed.
Item {
    id: root
    required property string farmId
    // The farm record the opener already holds ({id, name, isActive, ...}); read here when absent.
    property var farm: ({})

    readonly property bool canEditFarm: vm.canEditFarm
    readonly property bool canManageAccess: vm.canManageAccess
    readonly property var shownFarm: vm.farm

    FarmSettingsViewModel {
        id: vm
        shown: root.visible
        farmId: root.farmId
    }
    Component.onCompleted: {
        vm.farm = root.farm
        vm.load()
    }

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            PageHeader {
                title: "Farm settings"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                visible: root.canEditFarm && vm.farm.id !== undefined
                symbol: "pencil"
                toolTip: Tr.t("Edit farm")
                onClicked: editFarm.open()
            }
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 32, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 22

                Item { implicitHeight: 4 }
                ErrorLine {
                    text: vm.errorText
                    Layout.fillWidth: true
                }

                FormSection {
                    header: "Farm info"
                    SettingsValueRow {
                        label: "Name"
                        value: root.shownFarm.name || ""
                    }
                    SettingsValueRow {
                        visible: (root.shownFarm.fullAddress || "") !== ""
                        label: "Address"
                        value: root.shownFarm.fullAddress || ""
                    }
                    StatusChip {
                        visible: root.shownFarm.isActive === false
                        text: Tr.t("Archived")
                        color: Theme.faded(Theme.slate, 0.14)
                        foreground: Theme.secondaryText
                    }
                }

                FormSection {
                    header: "Tag sets"
                    footer: "Farms with more than one license (e.g. greenhouse and outdoor) use one tag set per license. Assign each building or space to the set whose license it reports under — new plants and “next available tag” then default to that set."
                    LayoutRepeater {
                        model: vm.pools
                        delegate: TagSetRow {
                            required property var modelData
                            Layout.fillWidth: true
                            pool: modelData
                            enabled: root.canEditFarm
                            onClicked: root.present(poolSheet, { pool: modelData, allPools: vm.pools })
                        }
                    }
                    AppButton {
                        visible: root.canEditFarm && vm.pools.length >= 2
                        role: "flat"
                        symbol: "building.2"
                        text: Tr.t("Assign structures to a tag set")
                        onClicked: root.present(assignSheet, { pools: vm.pools })
                    }
                    AppButton {
                        visible: root.canEditFarm
                        role: "flat"
                        symbol: "tag.badge.plus"
                        text: Tr.t("Add a tag set")
                        onClicked: root.present(poolSheet, { pool: ({}), allPools: vm.pools })
                    }
                }

                FormSection {
                    header: "Access"
                    footer: "Organization owners and admins reach every farm. Farm-scoped members only see the farms they're granted."
                    LayoutRepeater {
                        model: vm.access
                        delegate: FarmAccessRow {
                            required property var modelData
                            Layout.fillWidth: true
                            member: modelData
                            onRemoveRequested: removeDialog.createObject(root, { membershipId: modelData.membershipId,
                                title: modelData.revokeTitle, message: modelData.revokeMessage }).open()
                        }
                    }
                    // Invited to this farm and not yet accepted.
                    LayoutRepeater {
                        model: vm.invites
                        delegate: RowLayout {
                            id: inviteRow
                            required property var modelData
                            objectName: "pendingInvite"
                            Layout.fillWidth: true
                            spacing: 12
                            IconBubble {
                                symbol: "envelope"
                                tint: inviteRow.modelData.expired ? Theme.slate : Theme.amber
                                size: 32
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                Text {
                                    Layout.fillWidth: true
                                    text: inviteRow.modelData.email
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.Medium
                                    color: Theme.text
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: inviteRow.modelData.details
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                            StatusChip {
                                text: Tr.t(inviteRow.modelData.expired ? "expired" : "Invited")
                                color: Theme.faded(inviteRow.modelData.expired ? Theme.slate : Theme.amber, 0.14)
                                foreground: inviteRow.modelData.expired ? Theme.secondaryText : Theme.text
                            }
                        }
                    }
                    Text {
                        visible: vm.access.length === 0 && vm.invites.length === 0 && !vm.loading
                        Layout.fillWidth: true
                        text: Tr.t("No one has access to this farm yet.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    AppButton {
                        visible: root.canManageAccess
                        role: "flat"
                        symbol: "person.badge.plus"
                        text: Tr.t("Grant access to a member")
                        onClicked: root.present(grantSheet, {})
                    }
                    AppButton {
                        visible: vm.canInvite
                        role: "flat"
                        symbol: "envelope"
                        text: Tr.t("Invite someone to this farm")
                        onClicked: root.present(inviteSheet, {})
                    }
                }

                FormSection {
                    visible: root.canEditFarm && root.shownFarm.isActive !== false
                    header: "Danger zone"
                    footer: "Deleting archives the farm: it's hidden from active lists and stops new activity, but all data and compliance history are kept and it can be restored anytime. Farms with living plants can't be deleted until those are moved or destroyed."
                    AppButton {
                        role: "destructiveOutline"
                        symbol: "archivebox"
                        text: Tr.t("Delete (archive) farm")
                        onClicked: archiveFarm.open()
                    }
                }
                FormSection {
                    visible: root.canEditFarm && root.shownFarm.isActive === false
                    header: "Archived farm"
                    footer: "This farm is hidden from active lists and doesn't accept new activity. All data and history are retained. Restore it to bring it back."
                    AppButton {
                        role: "secondary"
                        symbol: "arrow.uturn.backward.circle"
                        text: Tr.t("Restore farm")
                        enabled: !vm.reactivating
                        busy: vm.reactivating
                        onClicked: vm.reactivate()
                    }
                }
                Item { implicitHeight: 16 }
            }
        }
    }

    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }

    // Every presentation of a sheet starts afresh; one closed while its request
    // runs stays until the request ends, so its result still arrives.
    function present(component, properties) {
        const sheet = component.createObject(root, properties)
        sheet.dismissed.connect(function() {
            if (!sheet.busy)
                sheet.destroy()
            else
                sheet.busyChanged.connect(function() { if (!sheet.busy) sheet.destroy() })
        })
        sheet.open()
        return sheet
    }

    EditFarmSheet {
        id: editFarm
        farm: vm.farm
        onSaved: function(farm) { vm.farmSaved(farm) }
    }
    ArchiveFarmSheet {
        id: archiveFarm
        farm: vm.farm
        onArchived: {
            if (root.StackView.view !== null && root.StackView.index > 0)
                root.StackView.view.pop()
        }
    }
    Component {
        id: poolSheet
        ManageTagPoolSheet {
            premisesId: root.farmId
            onDone: vm.loadPools()
            onDismissed: vm.loadPools()
        }
    }
    Component {
        id: assignSheet
        AssignStructuresToTagSetSheet {
            premisesId: root.farmId
            onDismissed: vm.loadPools()
        }
    }
    Component {
        id: grantSheet
        GrantFarmAccessSheet {
            premisesId: root.farmId
            // Live: the sheet may open before the page's roles and members land.
            roles: vm.roles
            members: vm.members
            farmName: root.shownFarm.name || ""
            onDone: vm.loadAccess()
            onDismissed: vm.loadAccess()
        }
    }
    Component {
        id: inviteSheet
        InviteToFarmSheet {
            premisesId: root.farmId
            // Live: the sheet may open before the page's roles land.
            roles: vm.roles
            farmName: root.shownFarm.name || ""
            onInvited: vm.loadAccess()
            onDismissed: vm.loadAccess()
        }
    }
    Component {
        id: removeDialog
        ConfirmDialog {
            property string membershipId
            translateTitle: false
            confirmText: "Remove"
            destructive: true
            onAccepted: vm.revoke(membershipId)
            onClosed: destroy()
        }
    }
}
