import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One member of the roster: name (with "you" on one's own row), e-mail, roles
// and last activity; with audit.read it opens the person's audit trail. The
// menu offers editing roles and, on another member's row, removal.
T.AbstractButton {
    id: root
    // {id, userId, name, email, rolesLine, farmRolesLine, lastActive, isSelf, busy}
    property var member: ({})
    // What the person may do with a member: the screen's model decides.
    property bool auditable: false
    property bool canEditRoles: false
    property bool mayRemoveMembers: false
    readonly property bool canRemove: mayRemoveMembers && member.isSelf !== true
    signal openAudit
    signal editRoles
    signal removeRequested

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 6
    focusPolicy: auditable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: auditable
    Accessible.role: Accessible.Button
    Accessible.name: member.name || ""
    onClicked: if (auditable) openAudit()
    Keys.onReturnPressed: if (auditable) openAudit()

    contentItem: RowLayout {
        id: row
        spacing: 12
        IconBubble {
            symbol: "person"
            tint: Theme.mora
            size: 36
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Text {
                    // As wide as the name, shortened only when the row cannot hold it.
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth) // laid out in whole pixels: a fraction short elides it
                    text: root.member.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                StatusChip {
                    id: chip
                    visible: root.member.isSelf === true
                    text: Tr.t("you")
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                visible: (root.member.email || "") !== ""
                Layout.fillWidth: true
                text: root.member.email || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                text: root.member.rolesLine || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                font.weight: Font.Medium
                color: Theme.moraText
            }
            // Roles held on one farm only, apart from the organization's.
            Text {
                visible: (root.member.farmRolesLine || "") !== ""
                Layout.fillWidth: true
                text: Tr.format("Farm roles: {0}", root.member.farmRolesLine || "")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
            Text {
                visible: (root.member.lastActive || "") !== ""
                Layout.fillWidth: true
                text: root.member.lastActive || ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
        }
        Spinner {
            visible: root.member.busy === true
        }
        AppToolButton {
            id: menuButton
            visible: root.member.busy !== true && (root.canEditRoles || root.canRemove)
            symbol: "ellipsis.circle"
            toolTip: Tr.t("More")
            onClicked: menu.openUnder(menuButton, menuButton.width - menu.width)
        }
        AppMenu {
            id: menu
            AppMenuItem {
                visible: root.canEditRoles
                height: visible ? implicitHeight : 0
                text: Tr.t("Edit roles")
                symbol: "shield"
                onTriggered: root.editRoles()
            }
            AppMenuItem {
                visible: root.canRemove
                height: visible ? implicitHeight : 0
                text: Tr.t("Remove from organization")
                symbol: "person.badge.minus"
                destructive: true
                onTriggered: root.removeRequested()
            }
        }
    }

    background: Rectangle {
        radius: Theme.controlRadius
        color: root.down ? Theme.pressed : Theme.hover
        visible: root.auditable && (root.hovered || root.down)
        FocusFrame {
            control: root
        }
    }
}
