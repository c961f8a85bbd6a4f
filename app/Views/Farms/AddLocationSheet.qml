import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A new space inside one farm: name, type, parent, purposes and an optional
// flowering capacity. `created` fires once the row is written (also after
// Cancel while it ran).
TitledFormSheet {
    id: root
    property string premisesId
    // [{id, name}] of the farm's spaces, offered as parents in this order.
    property var parents: []
    property string type: "greenhouse"
    property string parentId
    property var purposes: ["growing"]
    signal created

    title: Tr.t("Add space")
    confirmText: "Add"
    busy: sheetModel.busy
    errorText: sheetModel.errorText
    canConfirm: name.text.trim() !== ""
    onConfirmed: sheetModel.submit(root.premisesId, name.text, root.type, root.parentId, root.purposes,
                              flowering.text)
    onOpened: {
        name.text = ""
        flowering.text = ""
        root.type = "greenhouse"
        root.parentId = ""
        root.purposes = sheetModel.defaultPurposes("greenhouse")
        sheetModel.clearError()
        name.forceActiveFocus()
    }

    AddLocationSheetModel {
        id: sheetModel
        onCreated: {
            root.created()
            root.close()
        }
    }

    FormSection {
        FormTextRow { id: name; label: "Name, e.g. Greenhouse 1" }
        PickerRow {
            title: "Type"
            options: sheetModel.typeChoices
            currentValue: root.type
            onActivated: function(value) {
                if (value !== root.type) {
                    root.type = value
                    root.purposes = sheetModel.defaultPurposes(value)
                }
            }
        }
    }
    FormSection {
        visible: root.parents.length > 0
        footer: "Pick a parent for nested spaces, like a drying rack inside a hoop house."
        PickerRow {
            title: "Inside"
            options: [{ value: "", label: Tr.t("Top level") }].concat(root.parents.map(p => ({ value: p.id, label: p.name })))
            currentValue: root.parentId
            onActivated: function(value) { root.parentId = value }
        }
    }
    PurposeToggles {
        choices: sheetModel.purposeChoices
        purposes: root.purposes
        onEdited: function(next) { root.purposes = next }
    }
    FormSection {
        footer: "Max flowering plants in this space at once. Immature plants can still be added over this cap."
        RowLayout {
            Layout.fillWidth: true
            Text { text: Tr.t("Flowering capacity"); textFormat: Text.PlainText; color: Theme.text; font.pixelSize: Theme.body }
            Item { Layout.fillWidth: true }
            AppTextField {
                id: flowering
                Layout.maximumWidth: Theme.body * 8
                clearable: false
                horizontalAlignment: TextInput.AlignRight
                placeholderText: Tr.t("optional")
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                Accessible.name: Tr.t("Flowering capacity")
            }
        }
    }
}
