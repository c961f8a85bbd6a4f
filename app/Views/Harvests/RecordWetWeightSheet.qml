import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Records one wet weight of a harvest: a whole batch, summed scales, or a
// weighed sample scaled up to an estimate. The backend decides which weight is
// reported to Metrc.
HarvestSheetFrame {
    id: root
    property string harvestId
    // estimate: whether the saved weight is an estimate.
    signal recorded(bool estimate)

    property string kind: "full_batch"
    property string shownUnit: WeightUnit.unit
    readonly property var input: ({
        kind: root.kind, unit: WeightUnit.unit, total: total.text, isEstimate: estimate.checked,
        sampled: sampled.text, sampleTotal: sampleTotal.text, plants: plants.text,
        scale: scale.text, notes: notes.text
    })
    readonly property var totalGrams: actions.wetWeightTotal(input)
    readonly property string problem: actions.wetWeightProblem(input)

    title: "Record wet weight"
    confirmText: "Save"
    confirmEnabled: totalGrams !== undefined && problem === ""
    working: actions.busy
    errorText: actions.errorText !== "" || problem === "" ? actions.errorText : Tr.t(problem)
    onConfirmed: actions.recordWetWeight(root.harvestId, root.input)
    onAboutToShow: {
        kind = "full_batch"
        shownUnit = WeightUnit.unit
        for (const f of [total, sampled, sampleTotal, plants, scale, notes])
            f.text = ""
        estimate.checked = false
        actions.clearError()
    }

    HarvestSheetModel {
        id: actions
        onSaved: function(value) {
            root.recorded(value === true)
            root.close()
        }
    }
    Connections {
        target: WeightUnit
        function onUnitChanged() {
            total.text = actions.convertField(total.text, root.shownUnit, WeightUnit.unit)
            sampleTotal.text = actions.convertField(sampleTotal.text, root.shownUnit, WeightUnit.unit)
            root.shownUnit = WeightUnit.unit
        }
    }

    FormSection {
        PickerRow {
            title: "Method"
            options: [
                { value: "full_batch", label: Tr.t("Full batch weigh") },
                { value: "summed_scales", label: Tr.t("Summed scales") },
                { value: "sample_estimate", label: Tr.t("Sample estimate") }
            ]
            currentValue: root.kind
            onActivated: function(value) { root.kind = value }
        }
        WeightUnitPicker {}
    }

    FormSection {
        visible: root.kind !== "sample_estimate"
        header: "Weight"
        footer: "Saved weights are used for Metrc automatically — a final weight replaces an earlier selection; an estimate never replaces a final weight."
        HarvestFieldRow {
            id: total
            label: Tr.t("Total") + " (" + WeightUnit.unit + ")"
            placeholder: "weight"
        }
        AppSwitch {
            font.pixelSize: Theme.body
            id: estimate
            text: Tr.t("This is an estimate")
            Layout.fillWidth: true
        }
    }

    FormSection {
        visible: root.kind === "sample_estimate"
        header: "Sample"
        HarvestFieldRow {
            id: sampled
            label: Tr.t("Plants sampled")
            placeholder: "e.g. 10"
        }
        HarvestFieldRow {
            id: sampleTotal
            label: Tr.t("Sample weight") + " (" + WeightUnit.unit + ")"
            placeholder: "weight"
        }
        HarvestFieldRow {
            id: plants
            label: Tr.t("Total plants")
            placeholder: "e.g. 120"
        }
        RowLayout {
            visible: root.totalGrams !== undefined
            Layout.fillWidth: true
            Text {
                text: Tr.t("Estimated total")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            Text {
                text: root.totalGrams === undefined ? ""
                      : WeightUnit.unit === "g" ? actions.gramsText(root.totalGrams)
                      : Format.weight(root.totalGrams, WeightUnit.unit) + " (" + actions.gramsText(root.totalGrams) + ")"
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.mora
            }
        }
    }

    FormSection {
        HarvestFieldRow {
            id: scale
            label: ""
            numeric: false
            placeholder: "Scale used (optional)"
        }
        HarvestFieldRow {
            id: notes
            label: ""
            numeric: false
            placeholder: "Notes (optional)"
        }
    }
}
