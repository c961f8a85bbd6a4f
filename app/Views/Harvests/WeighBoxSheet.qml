import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Weighs a box packed without a weight: its package's quantity in Metrc.
HarvestSheetFrame {
    id: root
    property string boxId
    // The box as the harvest page names it ("Box 3"), shown as it is.
    property string boxLabel
    signal weighed

    property string shownUnit: WeightUnit.unit

    title: "Weigh box"
    confirmText: "Save"
    confirmEnabled: actions.boxWeightValid(weight.text, WeightUnit.unit)
    working: actions.busy
    errorText: actions.errorText !== "" ? actions.errorText
                                        : actions.boxWeightsProblem([weight.text], 1, WeightUnit.unit)
    onConfirmed: actions.weighBox(root.boxId, weight.text, WeightUnit.unit)
    onAboutToShow: {
        shownUnit = WeightUnit.unit
        weight.text = ""
        actions.clearError()
    }

    HarvestSheetModel {
        id: actions
        onSaved: {
            root.weighed()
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
        header: root.boxLabel
        footer: "A box's weight is its package's quantity in Metrc. The package's entry is ready once each of its boxes is weighed."
        WeightUnitPicker {}
        HarvestFieldRow {
            id: weight
            label: Tr.t("Weight") + " (" + WeightUnit.unit + ")"
            placeholder: "weight"
        }
    }
}
