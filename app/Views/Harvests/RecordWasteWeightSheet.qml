import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Records or replaces the waste weight of a harvest.
HarvestSheetFrame {
    id: root
    property string harvestId
    // The waste already recorded, in grams, or undefined.
    property var currentGrams
    signal recorded

    property string shownUnit: WeightUnit.unit

    title: "Waste weight"
    confirmText: "Save"
    confirmEnabled: actions.wasteValid(weight.text, WeightUnit.unit)
    working: actions.busy
    errorText: actions.errorText
    onConfirmed: actions.recordWaste(root.harvestId, weight.text, WeightUnit.unit)
    onAboutToShow: {
        shownUnit = WeightUnit.unit
        weight.text = (root.currentGrams === undefined || root.currentGrams === null)
                      ? "" : actions.weightFieldText(root.currentGrams, WeightUnit.unit)
        actions.clearError()
    }

    HarvestSheetModel {
        id: actions
        onSaved: {
            root.recorded()
            root.close()
        }
    }
    Connections {
        target: WeightUnit
        function onUnitChanged() {
            weight.text = actions.convertField(weight.text, root.shownUnit, WeightUnit.unit)
            root.shownUnit = WeightUnit.unit
        }
    }

    FormSection {
        footer: "Trim, stems, and other unusable material removed during processing."
        WeightUnitPicker {}
        HarvestFieldRow {
            id: weight
            label: Tr.t("Weight") + " (" + WeightUnit.unit + ")"
            placeholder: "weight"
        }
    }
}
