pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The "Used for" section of the space sheets: one switch per purpose. It
// edits the sheet's own list in place; purposes it does not list stay in it.
FormSection {
    id: root
    // [{value, label}] in switch order (the sheet model's purposeChoices).
    property var choices: []
    property var purposes: []
    signal edited(var purposes)

    header: "Used for"
    footer: "Controls where this space is offered — e.g. only spots tagged \"drying\" appear as drying spaces when you harvest. Tag both growing and drying for dual-use spaces."

    LayoutRepeater {
        model: root.choices
        delegate: AppSwitch {
            required property var modelData
            Layout.fillWidth: true
            font.pixelSize: Theme.body
            text: modelData.label
            checked: root.purposes.indexOf(modelData.value) >= 0
            onToggled: {
                const next = root.purposes.filter(p => p !== modelData.value)
                if (checked)
                    next.push(modelData.value)
                root.edited(next)
            }
        }
    }
}
