import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Marks a harvest finished, with its optional final dry weight, total waste
// weight and a note. A recorded waste weight that is left as shown is sent
// exactly as recorded.
HarvestSheetFrame {
    id: root
    property string harvestId
    property string batchName
    // The recorded waste in grams, or undefined (the field then starts empty).
    property var currentWasteGrams
    // The harvest's wet weight in grams, or undefined: dry and waste cannot exceed it.
    property var wetGrams
    signal finished

    property string shownUnit: WeightUnit.unit
    property bool wastePrefilled: false
    property bool wasteEdited: false
    readonly property var input: ({
        unit: WeightUnit.unit, dry: dry.text, waste: waste.text,
        prefilledWasteGrams: root.wastePrefilled ? root.currentWasteGrams : undefined,
        wasteEdited: root.wasteEdited, notes: notes.text, wetGrams: root.wetGrams
    })
    readonly property string problem: actions.finishProblem(input)

    // One binding: a name never meets the translator between two updates.
    title: batchName !== "" ? batchName : Tr.t("Finish harvest")
    translateTitle: false
    confirmText: "Finish"
    confirmEnabled: actions.finishValid(input)
    working: actions.busy
    errorText: actions.errorText !== "" || problem === "" ? actions.errorText : Tr.t(problem)
    onConfirmed: actions.finish(root.harvestId, root.input)
    onAboutToShow: {
        shownUnit = WeightUnit.unit
        dry.text = ""
        notes.text = ""
        wasteEdited = false
        wastePrefilled = root.currentWasteGrams !== undefined && root.currentWasteGrams !== null
        waste.text = wastePrefilled ? actions.weightFieldText(root.currentWasteGrams, WeightUnit.unit) : ""
        actions.clearError()
    }

    HarvestSheetModel {
        id: actions
        onSaved: {
            root.finished()
            root.close()
        }
    }
    Connections {
        target: WeightUnit
        function onUnitChanged() {
            dry.text = actions.convertField(dry.text, root.shownUnit, WeightUnit.unit)
            waste.text = actions.convertField(waste.text, root.shownUnit, WeightUnit.unit)
            root.shownUnit = WeightUnit.unit
        }
    }

    Text {
        Layout.fillWidth: true
        text: Tr.t("Confirm this harvest is fully dried, trimmed, cured, and packaged. California requires you to mark the harvest finished in Metrc within 3 calendar days.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }

    FormSection {
        header: "Final weights"
        footer: root.wastePrefilled
                ? "Waste weight is the cannabis waste associated with this harvest batch. Already recorded — edit to update it, or leave as-is."
                : "Waste weight is the cannabis waste associated with this harvest batch."
        WeightUnitPicker {}
        HarvestFieldRow {
            id: dry
            label: Tr.t("Final dry weight") + " (" + WeightUnit.unit + ")"
            placeholder: "optional"
        }
        HarvestFieldRow {
            id: waste
            label: Tr.t("Total waste weight") + " (" + WeightUnit.unit + ")"
            placeholder: "optional"
            onEdited: root.wasteEdited = true
        }
    }

    FormSection {
        AppTextArea {
            id: notes
            Layout.fillWidth: true
            placeholderText: Tr.t("Notes (optional)")
        }
    }
}
