import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Merges lots of one space, stage and cultivar into one surviving lot.
Sheet {
    id: root
    preferredWidth: 520
    signal merged(int plants, int lots)

    MergeBatchesSheetModel {
        id: form
        onMerged: function(plants, lots) {
            root.merged(plants, lots)
            root.close()
        }
    }

    function present(args) {
        form.primaryId = ""
        form.reason = ""
        form.cultivarNames = args.cultivarNames || {}
        form.batches = args.batches || []
        form.clearError()
        open()
    }

    contentItem: ColumnLayout {
        spacing: 14
        SheetTitleBar {
            Layout.fillWidth: true
            Layout.margins: 12
            title: Tr.t("Merge batches")
            confirmText: "Merge"
            busy: form.busy
            confirmEnabled: form.valid
            onCancel: root.close()
            onConfirm: form.submit()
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
                color: Theme.faded(Theme.slate, 0.7)
            }
            FormSection {
                visible: form.hasPrimary
                header: "Surviving batch"
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: Tr.t("Keep this batch")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.body
                        color: Theme.slate
                    }
                    ComboBox {
                        Layout.preferredWidth: 260
                        model: form.primaryChoices
                        textRole: "label"
                        valueRole: "id"
                        currentIndex: indexOfValue(form.primaryId)
                        onActivated: form.primaryId = currentValue
                    }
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
                color: Theme.faded(Theme.slate, 0.55)
            }
            FormSection {
                visible: form.hasPrimary
                header: "Merge in"
                Text {
                    visible: form.compatibleRows.length === 0
                    text: Tr.t("No other compatible batches in this space.")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.faded(Theme.slate, 0.5)
                }
                Repeater {
                    model: form.compatibleRows
                    delegate: ItemDelegate {
                        id: choice
                        required property var modelData
                        Layout.fillWidth: true
                        padding: 0
                        background: Item {}
                        contentItem: RowLayout {
                            spacing: 8
                            Icon {
                                symbol: choice.modelData.selected ? "checkmark.circle.fill" : "circle"
                                color: choice.modelData.selected ? Theme.mora : Theme.faded(Theme.slate, 0.35)
                                size: 18
                            }
                            Text {
                                Layout.fillWidth: true
                                text: choice.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.body
                                color: Theme.slate
                            }
                        }
                        onClicked: form.toggle(choice.modelData.id)
                    }
                }
            }
            TextField {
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
                color: Theme.faded(Theme.slate, 0.6)
            }
            ErrorLine {
                Layout.fillWidth: true
                text: form.errorText
            }
        }
    }
}
