pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Merges lots of one space, stage and cultivar into one surviving lot.
Sheet {
    id: root
    working: form.busy
    preferredWidth: 520
    // {cultivar id: name}; bound, so names that land after the sheet opened show.
    property var cultivarNames: ({})
    signal merged(int plants, int lots)

    MergeBatchesSheetModel {
        id: form
        cultivarNames: root.cultivarNames
        onMerged: function(plants, lots) {
            root.merged(plants, lots)
            root.close()
        }
    }

    function present(args) {
        form.primaryId = ""
        form.reason = ""
        form.batches = args.batches || []
        form.clearError()
        open()
    }

    contentItem: ColumnLayout {
        spacing: 14
        SheetBar {
            title: Tr.t("Merge batches")
            confirmText: "Merge"
            busy: form.busy
            confirmEnabled: form.valid
            onCancelled: root.close()
            onConfirmed: form.submit()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            spacing: 10

            Text {
                visible: !form.hasPrimary
                Layout.fillWidth: true
                text: Tr.t("There aren't two compatible batches in this space to merge. Batches can only combine when they share the same space, growth stage, and cultivar.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            FormSection {
                visible: form.hasPrimary
                header: "Surviving batch"
                PickerRow {
                    title: "Keep this batch"
                    options: form.primaryChoices.map(c => ({ value: c.id, label: c.label }))
                    currentValue: form.primaryId
                    onActivated: function(value) { form.primaryId = value }
                }
            }
            Text {
                visible: form.hasPrimary
                Layout.fillWidth: true
                Layout.leftMargin: 14
                text: form.primaryFooter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            FormSection {
                visible: form.hasPrimary
                header: "Merge in"
                Text {
                    visible: form.compatibleRows.length === 0
                    text: Tr.t("No other compatible batches in this space.")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }
                LayoutRepeater {
                    model: form.compatibleRows
                    delegate: PressableCard {
                        id: choice
                        required property var modelData
                        Layout.fillWidth: true
                        padding: 2
                        radius: Theme.controlRadius
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: choice.modelData.label
                        Accessible.checked: choice.modelData.selected === true
                        contentItem: RowLayout {
                            spacing: 8
                            Icon {
                                symbol: choice.modelData.selected ? "checkmark.circle.fill" : "circle"
                                color: choice.modelData.selected ? Theme.moraText : Theme.secondaryText
                                size: 18
                            }
                            Text {
                                Layout.fillWidth: true
                                text: choice.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.body
                                color: Theme.text
                            }
                        }
                        onClicked: form.toggle(choice.modelData.id)
                    }
                }
            }
            AppTextField {
                visible: form.hasPrimary
                Layout.fillWidth: true
                placeholderText: Tr.t("Reason (optional)")
                text: form.reason
                onTextEdited: form.reason = text
            }
            Text {
                visible: form.hasPrimary
                Layout.fillWidth: true
                text: Tr.t("Every plant keeps its tag and history. Nothing is sent to Metrc — merging only regroups plants you already track.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            ErrorLine {
                Layout.fillWidth: true
                text: form.errorText
            }
        }
    }
}
