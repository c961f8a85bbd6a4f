import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Gives an existing member one role on this farm only. Every member and role is
// offered; the backend decides what a second grant of the same role does.
TeamFormSheet {
    id: root
    property string premisesId
    property string farmName
    property var roles: []
    property var members: []
    signal done

    title: Tr.t("Grant access") + " · " + farmName
    confirmText: "Grant"
    busy: form.busy
    canConfirm: form.canGrant
    errorText: form.errorText
    onConfirmed: form.submit()

    GrantFarmAccessSheetModel {
        id: form
        premisesId: root.premisesId
        roles: root.roles
        members: root.members
        onGranted: {
            root.done()
            root.close()
        }
    }

    FormSection {
        PickerRow {
            Layout.fillWidth: true
            title: "Member"
            options: form.members.map(m => ({ value: m.membershipId, label: m.name }))
            currentValue: form.membershipId
            onActivated: (value) => form.membershipId = value
        }
    }
    FormSection {
        PickerRow {
            Layout.fillWidth: true
            title: "Role on this farm"
            options: form.roles.map(r => ({ value: r.id, label: r.name, translate: true }))
            currentValue: form.roleId
            onActivated: (value) => form.roleId = value
        }
        Text {
            visible: form.roleDescription !== ""
            Layout.fillWidth: true
            text: Tr.t(form.roleDescription)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
}
