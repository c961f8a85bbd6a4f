pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Moves plants or plant lots to another lifecycle stage, marks them destroyed,
// or flags a health issue on plants (`mode`: "stage", "destroy" or "health").
// `done` carries the summary line; the sheet then closes. Its rules live in
// PlantStatusSheetModel.
HarvestSheetFrame {
    id: root
    property string mode: "stage"
    property var plantIds: []
    // Maps with groupId, fromLocation, stage, count, firstTag and lastTag.
    property var batchTargets: []
    property var currentStages: []
    signal done(string message)

    title: vm.title
    translateTitle: false
    confirmText: root.mode === "destroy" ? "Mark destroyed" : root.mode === "health" ? "Flag" : "Update"
    destructive: root.mode === "destroy"
    confirmEnabled: vm.canConfirm
    working: vm.busy
    errorText: vm.errorText
    onConfirmed: vm.submit()
    onOpened: vm.appear()

    PlantStatusSheetModel {
        id: vm
        mode: root.mode
        plantIds: root.plantIds
        batchTargets: root.batchTargets
        currentStages: root.currentStages
        onDone: function(message) {
            root.done(message)
            root.close()
        }
    }
    TagCaptureSheet {
        id: captureStart
        onCodeCaptured: function(code) { vm.startTag = code }
    }
    TagCaptureSheet {
        id: captureEnd
        onCodeCaptured: function(code) { vm.endTag = code }
    }

    // Which plants of a single lot.
    ColumnLayout {
        visible: vm.showsScope
        spacing: 6
        Layout.fillWidth: true
        FormSection {
            header: "Which plants"
            SegmentedSelector {
                Layout.fillWidth: true
                Accessible.name: Tr.t("Apply to")
                model: vm.allowsTagRange
                       ? [{ value: "wholeLot", label: "Whole lot" }, { value: "quantity", label: "Amount" },
                          { value: "tagRange", label: "Tag range" }]
                       : [{ value: "wholeLot", label: "Whole lot" }, { value: "quantity", label: "Amount" }]
                currentValue: vm.scope
                onActivated: function(value) { vm.scope = value }
            }
            RowLayout {
                visible: vm.scope === "quantity"
                Layout.fillWidth: true
                spacing: 10
                AppTextField {
                    Layout.fillWidth: true
                    placeholderText: Tr.t("How many plants")
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: vm.countText
                    onTextEdited: vm.countText = text
                }
                Text {
                    text: Tr.t("of " + Tr.count(vm.lotCount))
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    color: Theme.secondaryText
                }
            }
            LayoutRepeater {
                model: vm.scope === "tagRange" && vm.allowsTagRange ? 2 : 0
                delegate: AppTextField {
                    id: tagField
                    required property int index
                    Layout.fillWidth: true
                    placeholderText: Tr.t(tagField.index === 0 ? "First tag" : "Last tag")
                    font.family: "monospace"
                    font.pixelSize: Theme.subheadline
                    font.capitalization: Font.AllUppercase
                    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                    text: tagField.index === 0 ? vm.startTag : vm.endTag
                    onTextEdited: {
                        if (tagField.index === 0)
                            vm.startTag = text
                        else
                            vm.endTag = text
                    }
                    trailing: [
                        AppToolButton {
                            compact: true
                            symbol: "barcode.viewfinder"
                            toolTip: Tr.t(tagField.index === 0 ? "Scan first tag" : "Scan last tag")
                            onClicked: (tagField.index === 0 ? captureStart : captureEnd).open()
                        }
                    ]
                }
            }
        }
        Text {
            text: vm.scopeFooter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: vm.scopeFooterIsError ? Theme.redText : Theme.secondaryText
            Layout.fillWidth: true
            Layout.leftMargin: 14
        }
    }

    // Stage.
    ColumnLayout {
        visible: root.mode === "stage"
        spacing: 6
        Layout.fillWidth: true
        FormSection {
            PickerRow {
                title: "New stage"
                options: vm.stageChoices
                currentValue: vm.stage
                valueText: currentLabel !== "" ? currentLabel : Tr.t("Choose…")
                enabled: vm.stageChoices.length > 0
                onActivated: function(value) { vm.stage = value }
            }
            AppTextField {
                Layout.fillWidth: true
                placeholderText: Tr.t("Reason (optional)")
                text: vm.reason
                onTextEdited: vm.reason = text
            }
        }
        Text {
            text: vm.stageFooter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
            Layout.fillWidth: true
            Layout.leftMargin: 14
        }
        Text {
            visible: vm.floweringWarn !== ""
            text: vm.floweringWarn
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            color: Theme.amberText
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.topMargin: 6
        }
        // Plants leaving the immature stages get a tag each, counted up from the first.
        PlantTagRunSection {
            visible: vm.asksPlantTags
            text: vm.plantStartTag
            footer: vm.plantTagsFooter
            footerIsError: vm.plantTagsFooterIsError
            onEdited: function(text) { vm.plantStartTag = text }
        }
    }

    // Destroy.
    FormSection {
        visible: root.mode === "destroy"
        footer: "Plants are marked destroyed with today's date. This is Metrc-reportable and will appear in the submission queue."
        PlantNoteArea {
            placeholder: "Reason, e.g. male plants, hermied, died"
            text: vm.reason
            onEdited: function(text) { vm.reason = text }
        }
    }

    // Health.
    FormSection {
        visible: root.mode === "health"
        footer: "Logs a health event on each plant and adds a dated note. The lifecycle stage is unchanged."
        PickerRow {
            title: "Issue"
            options: vm.issueOptions.map(function(o) { return { value: o.value, label: o.label, translate: true } })
            currentValue: vm.issue
            onActivated: function(value) { vm.issue = value }
        }
        PlantNoteArea {
            placeholder: "Notes (optional)"
            text: vm.reason
            onEdited: function(text) { vm.reason = text }
        }
    }
}
