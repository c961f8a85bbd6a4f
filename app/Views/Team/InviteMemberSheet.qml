import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Invites a person by e-mail with one role; then names the address and offers
// the invitation link for copying. Given a farm (`premisesId`, `farmName`), the
// person joins with access to that farm only.
TeamFormSheet {
    id: root
    property var roles: []
    property string premisesId
    property string farmName
    readonly property bool forFarm: premisesId !== ""
    signal invited

    title: forFarm ? Tr.t("Invite") + " · " + farmName : Tr.t("Invite member")
    cancelText: form.sentTo !== "" ? "Done" : "Cancel"
    confirmText: form.sentTo !== "" ? "" : "Send"
    busy: form.busy
    canConfirm: form.emailValid
    errorText: form.errorText
    onConfirmed: form.send()
    // Roles read after the sheet opened reach its picker.
    onRolesChanged: if (root.opened) form.roles = root.roles
    onOpened: {
        form.premisesId = root.premisesId
        form.roles = root.roles
        form.email = ""
        email.text = ""
        email.forceActiveFocus()
    }

    InviteMemberSheetModel {
        id: form
        onInvited: root.invited()
    }

    FormSection {
        visible: form.sentTo === ""
        header: "Who"
        AppTextField {
            id: email
            Layout.fillWidth: true
            placeholderText: Tr.t("Email address")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onTextEdited: form.email = text
            onAccepted: if (form.emailValid) form.send()
        }
        ErrorLine {
            visible: form.email !== "" && !form.emailValid
            text: Tr.t("That doesn't look like a valid email address.")
            Layout.fillWidth: true
        }
    }
    FormSection {
        visible: form.sentTo === ""
        footer: !root.forFarm ? form.roleDescription : ""
        PickerRow {
            Layout.fillWidth: true
            title: root.forFarm ? "Role on this farm" : "Role"
            options: form.roles.map(r => ({ value: r.id, label: r.name, translate: true }))
            currentValue: form.roleId
            onActivated: (value) => form.roleId = value
        }
    }
    FormSection {
        visible: form.sentTo !== ""
        footer: root.forFarm ? "" : "The link works for the invited email address only and expires in 14 days."
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Icon {
                symbol: "checkmark.circle.fill"
                color: Theme.moraText
                size: 18
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Invitation emailed to") + " " + form.sentTo
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.text
            }
        }
        Text {
            visible: root.forFarm
            Layout.fillWidth: true
            text: Tr.t("They'll join with access to {0} only.").replace("{0}", root.farmName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
        }
        AppButton {
            visible: form.hasLink
            role: "secondary"
            text: form.copied ? Tr.t("Copied") : Tr.t("Copy invite link")
            symbol: form.copied ? "checkmark" : "link"
            onClicked: form.copyLink()
        }
    }
}
