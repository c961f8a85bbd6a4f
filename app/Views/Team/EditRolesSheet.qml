pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A member's organization-wide roles: tick the roles, save. The member's
// name is the title, as it stands.
TeamFormSheet {
    id: root
    property string membershipId
    property string memberName
    property var roles: []
    property var assigned: []
    signal saved

    title: memberName
    confirmText: "Save"
    busy: form.busy
    canConfirm: form.selected.length > 0
    errorText: form.errorText
    onConfirmed: form.save()
    onOpened: {
        form.membershipId = root.membershipId
        form.roles = root.roles
        form.assigned = root.assigned
    }

    EditRolesSheetModel {
        id: form
        onSaved: {
            root.saved()
            root.close()
        }
    }

    FormSection {
        footer: "These roles reach every farm. A member needs at least one role. Farm-only access is granted separately from each farm's Settings → Access and isn't shown or changed here."
        LayoutRepeater {
            model: form.roles
            delegate: ListRow {
                id: roleRow
                required property var modelData
                Layout.fillWidth: true
                leftPadding: 0
                rightPadding: 4
                chevron: false
                title: Tr.t(roleRow.modelData.name)
                subtitle: roleRow.modelData.description ? Tr.t(roleRow.modelData.description) : ""
                wrapSubtitle: true
                onClicked: form.toggle(roleRow.modelData.id)
                Icon {
                    visible: roleRow.modelData.selected
                    symbol: "checkmark"
                    color: Theme.moraText
                    size: 18
                }
            }
        }
    }
}
