import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Harvests every plant of one lot into a new harvest batch: its name, where it
// dries (optional) and its wet weight (optional). `created` fires after the
// backend took it; the sheet then closes.
HarvestSheetFrame {
    id: root
    property var batch: ({})
    // The spaces to choose the drying space from; only those of the lot's farm are offered.
    property var locations: []
    // Handed over by the register and the space page; the form does not show it.
    property string cultivarName
    signal created

    title: form.title
    translateTitle: false
    confirmText: "Create"
    confirmEnabled: form.valid && !wetWeight.invalid && !form.busy
    working: form.busy
    errorText: form.errorText
    onConfirmed: form.submit()

    HarvestLotModel {
        id: form
        batch: root.batch
        wetWeightGrams: wetWeight.grams
        wetIsEstimate: wetWeight.isEstimate
        onCreated: {
            root.created()
            root.close()
        }
    }

    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true
        FormSection {
            AppTextField {
                Layout.fillWidth: true
                placeholderText: Tr.t("Batch name, e.g. RT-2026-07-A")
                Accessible.name: Tr.t("Harvest batch")
                inputMethodHints: Qt.ImhNoPredictiveText
                text: form.batchName
                onTextEdited: form.batchName = text
            }
        }
        LotFooterText { footer: ({ text: form.nameFooter, tone: "muted" }) }
    }
    LotDryingSection {
        locations: root.locations
        premisesId: form.batch.premises_id || ""
        selection: form.harvestLocation
        onSelectionEdited: function(id) { form.harvestLocation = id }
    }
    HarvestWetWeightSection { id: wetWeight }
}
