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
    // The harvest's wet weight in grams, or undefined: waste cannot exceed it.
    property var wetGrams
    readonly property string problem: actions.wasteProblem(weight.text, WeightUnit.unit, root.wetGrams)
    signal recorded

    property string shownUnit: WeightUnit.unit

    title: "Waste weight"
    confirmText: "Save"
    confirmEnabled: actions.wasteValid(weight.text, WeightUnit.unit, root.wetGrams)
    working: actions.busy
    errorText: actions.errorText !== "" || problem === "" ? actions.errorText : Tr.t(problem)
    onConfirmed: actions.recordWaste(root.harvestId, weight.text, WeightUnit.unit, root.wetGrams)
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
