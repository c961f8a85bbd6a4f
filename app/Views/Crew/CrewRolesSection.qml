pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tilmora

// The organization's roles to tick.
FormSection {
    id: root
    property var roles: []
    // The sheet whose `selected` role ids this section reads and writes.
    property var target: null
    header: "Roles"
    footer: "Operators are real team members \u2014 these roles decide what they can do."

    Text {
        visible: root.roles.length === 0
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: Tr.t("No roles exist yet. Create one on the Team & Roles page first.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    // Each role with what it is for, under its name.
    LayoutRepeater {
        model: root.roles
        ColumnLayout {
            id: roleRow
            required property var modelData
            Layout.fillWidth: true
            spacing: 2
            AppSwitch {
                Layout.fillWidth: true
                text: Tr.t(roleRow.modelData.name)
                checked: (root.target ? root.target.selected : []).indexOf(roleRow.modelData.id) >= 0
                onToggled: {
                    const copy = root.target.selected.slice()
                    const at = copy.indexOf(roleRow.modelData.id)
                    if (at >= 0) copy.splice(at, 1); else copy.push(roleRow.modelData.id)
                    root.target.selected = copy
                }
            }
            WrappingText {
                visible: (roleRow.modelData.description || "") !== ""
                text: roleRow.modelData.description ? Tr.t(roleRow.modelData.description) : ""
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
}
