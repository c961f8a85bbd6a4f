import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Edits one plant's official tag, cultivar, planting date and notes. `saved`
// fires after the backend took every change; the sheet then closes.
HarvestSheetFrame {
    id: root
    property string plantId
    property string premisesId
    property string initialTag
    property string initialCultivarId
    // "yyyy-MM-dd", or null when the plant has none.
    property var initialPlantingDate
    property string initialNotes
    property var cultivars: []
    signal saved

    title: "Edit plant"
    confirmText: "Save"
    confirmEnabled: vm.canSave
    working: vm.busy
    errorText: vm.errorText
    onConfirmed: vm.submit()
    onAboutToShow: {
        vm.fill()
        tagField.text = vm.tag
    }

    EditPlantSheetModel {
        id: vm
        plantId: root.plantId
        premisesId: root.premisesId
        orgId: AppModel.orgId
        initialTag: root.initialTag
        initialCultivarId: root.initialCultivarId
        initialPlantingDate: root.initialPlantingDate || ""
        initialNotes: root.initialNotes
        cultivars: root.cultivars
        onSaved: {
            root.saved()
            root.close()
        }
    }

    FormSection {
        header: "Official tag"
        footer: "Type the last few digits to pick from this farm's available plant tags, or scan the sticker."
        TagAutocompleteField {
            id: tagField
            placeholder: Tr.format("e.g. {0}", "1A4060300003K1000000001")
            source: vm.tagSource
            scanLabel: Tr.t("Scan tag")
            fillOnly: true
            onTextChanged: vm.tag = text
        }
    }
    FormSection {
        header: "Cultivar"
        CultivarPickerField {
            cultivars: vm.cultivarChoices
            selection: vm.cultivarId
            newCultivarName: vm.newCultivar
            onSelectionEdited: function(value) { vm.cultivarId = value }
        }
        AppTextField {
            visible: vm.cultivarId === "__new__"
            Layout.fillWidth: true
            placeholderText: Tr.t("Cultivar name, e.g. Blue Dream")
            inputMethodHints: Qt.ImhNoPredictiveText
            text: vm.newCultivar
            onTextEdited: vm.newCultivar = text
        }
    }
    FormSection {
        header: "Planting date"
        AppSwitch {
            text: Tr.t("Planting date set")
            checked: vm.hasPlantingDate
            onToggled: vm.hasPlantingDate = checked
            Layout.fillWidth: true
        }
        RowLayout {
            visible: vm.hasPlantingDate
            Layout.fillWidth: true
            Text {
                text: Tr.t("Planted")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            DateField {
                date: {
                    const p = vm.plantingDay.split("-")
                    return new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]))
                }
                onPicked: function(d) { vm.setPlantingDay(d.getFullYear(), d.getMonth() + 1, d.getDate()) }
            }
        }
    }
    FormSection {
        header: "Notes"
        PlantNoteArea {
            placeholder: "Anything worth remembering"
            maxLines: 5
            text: vm.notes
            onEdited: function(text) { vm.notes = text }
        }
    }
    Text {
        text: Tr.t("Space and lifecycle stage change through Move / Change stage so history and the Metrc queue stay accurate.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
}
