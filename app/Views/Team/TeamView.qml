pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The organization's roster: members with their roles and last activity, the
// roles (each opening what it may do) and the pending invitations. Opened from
// the person menu's "Team & invites".
Item {
    id: root

    TeamViewModel { id: vm; shown: root.visible }
    Component.onCompleted: vm.load()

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
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            PageHeader {
                title: "Team"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                visible: vm.canUpdateTeam
                symbol: "megaphone"
                toolTip: Tr.t("Send notice")
                onClicked: root.present(noticeSheet, {})
            }
            AppToolButton {
                visible: vm.canInvite
                symbol: "person.badge.plus"
                toolTip: Tr.t("Invite member")
                onClicked: root.present(inviteSheet, {})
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
                width: Math.min(scroll.availableWidth - 40, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 22

                Item { implicitHeight: 4 }
                ErrorLine {
                    visible: vm.errorText !== ""
                    text: vm.errorText
                    Layout.fillWidth: true
                }
                ErrorLine {
                    objectName: "teamGoneLine"
                    text: vm.goneLine
                    color: Theme.amberText
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: vm.flash !== ""
                    spacing: 6
                    Layout.fillWidth: true
                    Icon {
                        symbol: "checkmark.circle.fill"
                        color: Theme.moraText
                        size: Theme.footnote
                    }
                    Text {
                        objectName: "teamFlash"
                        Layout.fillWidth: true
                        text: vm.flash
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.moraText
                    }
                }

                FormSection {
                    header: "Members"
                    LayoutRepeater {
                        model: vm.members
                        delegate: TeamMemberRow {
                            required property var modelData
                            Layout.fillWidth: true
                            member: modelData
                            auditable: vm.canSeeAudit
                            canEditRoles: vm.canEditRoles
                            mayRemoveMembers: vm.canUpdateTeam
                            onOpenAudit: {
                                if (Router.viewUrlOf("AuditTrailView") !== "")
                                    Router.push("AuditTrailView", { actorId: modelData.userId, title: "Audit trail",
                                                                    subjectName: modelData.name })
                                else
                                    Router.push("NotBuiltView", { title: "Audit trail", symbol: "list.bullet.clipboard" })
                            }
                            onEditRoles: root.present(rolesSheet, { membershipId: modelData.id, memberName: modelData.name,
                                                                    roles: vm.roles,
                                                                    assigned: vm.assignedRoles(modelData.id) })
                            onRemoveRequested: removeDialog.createObject(root, { membershipId: modelData.id,
                                                                                 memberName: modelData.name }).open()
                        }
                    }
                }

                FormSection {
                    visible: vm.roles.length > 0
                    header: "Roles"
                    footer: "See exactly what each role can do."
                    LayoutRepeater {
                        model: vm.roles
                        delegate: ListRow {
                            required property var modelData
                            Layout.fillWidth: true
                            leftPadding: 0
                            rightPadding: 4
                            title: Tr.t(modelData.name)
                            subtitle: modelData.description ? Tr.t(modelData.description) : ""
                            onClicked: {
                                const stack = root.StackView.view
                                if (!stack)
                                    return
                                const page = stack.push(Router.viewUrlOf("RolePermissionsView"),
                                                        { roleId: modelData.id, roleName: modelData.name,
                                                          roleDescription: modelData.description })
                                // A role deleted elsewhere: its page goes back and the words stay here.
                                if (page)
                                    page.roleGone.connect(function(line) { vm.showGone(line) })
                            }
                        }
                    }
                }

                FormSection {
                    visible: vm.invites.length > 0
                    header: "Pending invitations"
                    LayoutRepeater {
                        model: vm.invites
                        delegate: TeamInviteRow {
                            required property var modelData
                            Layout.fillWidth: true
                            invite: modelData
                            onCopyLink: vm.copyLink(modelData.id)
                            onResend: vm.resend(modelData.id)
                            onRevoke: vm.revoke(modelData.id)
                        }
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

    // Every presentation of a form starts afresh; one closed while its request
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
    Component {
        id: inviteSheet
        InviteMemberSheet {
            // Live: the sheet may open before the screen's roles land.
            roles: vm.roles
            onInvited: vm.load()
            onDismissed: vm.load()
        }
    }
    Component {
        id: noticeSheet
        SendNoticeSheet {}
    }
    Component {
        id: rolesSheet
        EditRolesSheet {
            onSaved: vm.rolesSaved(membershipId)
        }
    }
    Component {
        id: removeDialog
        ConfirmDialog {
            property string membershipId
            property string memberName
            translateTitle: false
            title: Tr.format("Remove {0}?", memberName !== "" ? memberName : Tr.t("member"))
            message: Tr.format("They keep their account but lose access to {0}.", AppModel.orgName)
            confirmText: "Remove from organization"
            destructive: true
            onAccepted: vm.remove(membershipId)
            onClosed: destroy()
        }
    }
}
