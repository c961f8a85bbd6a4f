pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Harvests part of one lot, chosen by official tags: the tags to harvest (the
// rest stay on the lot) or the tags to leave (the rest are harvested), into a
// new harvest batch. In the lot-tag stages the listed tags are lot tags, typed
// only. `created` carries the summary line; the sheet then closes.
HarvestSheetFrame {
    id: root
    property var batch: ({})
    property string orgId
    // The spaces to choose the drying space from; only those of the lot's farm are offered.
    property var locations: []
    signal created(string message)

    title: "Harvest partial"
    confirmText: "Harvest"
    confirmEnabled: form.valid && !wetWeight.invalid && !form.busy
    working: form.busy
    errorText: form.errorText
    preferredWidth: 600
    onConfirmed: form.submit()

    HarvestLotModel {
        id: form
        partial: true
        batch: root.batch
        orgId: root.orgId
        tags: entry.tags
        wetWeightGrams: wetWeight.grams
        wetIsEstimate: wetWeight.isEstimate
        onCreated: function(message) {
            root.created(message)
            root.close()
        }
    }

    FormSection {
        header: "I'm entering"
        footer: form.mode === "leave" ? "Scan or type the tags you're leaving. Everything else is harvested."
                                      : "Scan or type the tags you're harvesting. Everything else stays on the lot."
        SegmentedSelector {
            Layout.fillWidth: true
            Accessible.name: Tr.t("I'm entering")
            model: [{ value: "harvest", label: "Tags to harvest" }, { value: "leave", label: "Tags to leave" }]
            currentValue: form.mode
            onActivated: function(value) { form.mode = value }
        }
    }
    BulkTagEntry {
        id: entry
        kind: "plant"
        headerTitle: form.mode === "leave" ? Tr.t("Tags to leave") : Tr.t("Tags to harvest")
        firstAvailable: form.lotTagged ? "" : (form.batch.first_tag || "")
        source: form.tagSource
    }
    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true
        FormSection {
            header: "Harvest batch"
            AppTextField {
                Layout.fillWidth: true
                placeholderText: Tr.t("Batch name, e.g. RT-2026-07-A")
                Accessible.name: Tr.t("Harvest batch")
                inputMethodHints: Qt.ImhNoPredictiveText
                text: form.batchName
                onTextEdited: form.batchName = text
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            LayoutRepeater {
                model: form.countSummary.lines
                delegate: LotFooterText {
                    required property string modelData
                    footer: ({ text: modelData, tone: form.countSummary.tone })
                }
            }
            LotFooterText { footer: ({ text: form.countSummary.note, tone: "muted" }) }
        }
    }
    LotDryingSection {
        locations: root.locations
        premisesId: form.batch.premises_id || ""
        selection: form.harvestLocation
        onSelectionEdited: function(id) { form.harvestLocation = id }
    }
    HarvestWetWeightSection { id: wetWeight }
}
