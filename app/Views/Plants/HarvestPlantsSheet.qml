import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Starts one harvest batch from the chosen plants (`plants`: rows with id and
// premises_id), with an optional drying space among `locations` and an optional
// wet weight. `created` fires once the backend accepted it; the sheet then closes.
HarvestSheetFrame {
    id: root
    property var plants: []
    property var locations: []
    property string premisesId
    signal created

    title: vm.title
    translateTitle: false
    confirmText: "Create"
    confirmEnabled: vm.canCreate
    working: vm.busy
    errorText: vm.errorText
    onConfirmed: vm.submit(wetWeight.grams, wetWeight.isEstimate)
    onOpened: name.forceActiveFocus()

    HarvestPlantsSheetModel {
        id: vm
        plants: root.plants
        locations: root.locations
        premisesId: root.premisesId
        orgId: AppModel.orgId
        weightInvalid: wetWeight.invalid
        onCreated: {
            root.created()
            root.close()
        }
    }

    FormSection {
        footer: vm.nameFooter
        AppTextField {
            id: name
            Layout.fillWidth: true
            placeholderText: Tr.t("Batch name, e.g. RT-2026-07-A")
            inputMethodHints: Qt.ImhNoPredictiveText
            text: vm.batchName
            onTextEdited: vm.batchName = text
            onAccepted: if (root.confirmEnabled) root.confirmed()
        }
    }
    FormSection {
        header: "Where is it going? (Drying space)"
        footer: "Pick the building the harvest is drying in. Optional — you can assign it later."
        LocationPurposePicker {
            locations: vm.dryingLocations
            purpose: "drying"
            noneLabel: "Not specified"
            selection: vm.harvestLocation
            onSelectionEdited: function(id) { vm.harvestLocation = id }
        }
    }
    HarvestWetWeightSection {
        id: wetWeight
    }
    ErrorLine {
        visible: !vm.sameFarm
        text: Tr.t("All selected plants must be on the same farm.")
        Layout.fillWidth: true
    }
}
