import QtQuick
import QtQuick.Layouts
import Tilmora

// One pending invitation: the address, its role and expiry; a pending one's
// link can be copied, an expired one resent; either can be revoked.
RowLayout {
    id: root
    // {id, email, expired, details, hasLink, busy}
    property var invite: ({})
    readonly property bool expired: invite.expired === true
    signal copyLink
    signal resend
    signal revoke

    spacing: 12
    IconBubble {
        symbol: root.expired ? "envelope.badge.shield.half.filled" : "envelope"
        tint: root.expired ? Theme.slate : Theme.amber
        size: 36
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 3
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            // The chip follows the address, not the row's far edge.
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth) // laid out in whole pixels: a fraction short elides it
                text: root.invite.email || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            StatusChip {
                id: expiredChip
                visible: root.expired
                text: Tr.t("expired")
                color: Theme.faded(Theme.slate, 0.12)
                foreground: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
        }
        Text {
            Layout.fillWidth: true
            text: root.invite.details || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
    Spinner {
        visible: root.invite.busy === true
    }
    AppToolButton {
        id: menuButton
        visible: root.invite.canManage === true && root.invite.busy !== true
        symbol: "ellipsis.circle"
        toolTip: Tr.t("More")
        onClicked: menu.openUnder(menuButton, menuButton.width - menu.width)
    }
    AppMenu {
        id: menu
        AppMenuItem {
            text: root.expired ? Tr.t("Resend invitation") : Tr.t("Copy invite link")
            symbol: root.expired ? "arrow.clockwise" : "link"
            enabled: root.expired || root.invite.hasLink === true
            onTriggered: root.expired ? root.resend() : root.copyLink()
        }
        AppMenuItem {
            text: root.expired ? Tr.t("Remove") : Tr.t("Revoke invitation")
            symbol: "xmark.circle"
            destructive: true
            onTriggered: root.revoke()
        }
    }
}
