import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Records one level reading of a tank, in gallons or percent full.
Sheet {
    id: root
    working: form.busy
    preferredWidth: 480
    signal saved

    RecordWaterReadingSheetModel {
        id: form
        onSaved: {
            root.saved()
            root.close()
        }
    }

    function present(args) {
        form.location = args.location || {}
        form.mode = "gallons"
        form.value = ""
        form.notes = ""
        form.clearError()
        open()
        valueField.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 14
        SheetBar {
            title: Tr.t("Water level")
            confirmText: "Save"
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
                text: Tr.t("Reading")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            SegmentedSelector {
                Layout.fillWidth: true
                model: [
                    { value: "gallons", label: "Gallons" },
                    { value: "percent", label: "% full" }
                ]
                currentValue: form.mode === "percent" ? "percent" : "gallons"
                onActivated: function(value) { form.mode = value }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppTextField {
                    id: valueField
                    Layout.fillWidth: true
                    placeholderText: form.placeholder
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    text: form.value
                    onTextEdited: form.value = text
                }
                Text {
                    text: form.unit
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    color: Theme.secondaryText
                }
            }
            Text {
                visible: form.footer !== ""
                Layout.fillWidth: true
                text: form.footer
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: form.overCapacity ? Theme.redText : Theme.secondaryText
            }
            AppTextField {
                Layout.fillWidth: true
                placeholderText: Tr.t("Notes (optional)")
                text: form.notes
                onTextEdited: form.notes = text
            }
            ErrorLine {
                Layout.fillWidth: true
                text: form.errorText
            }
        }
    }
}
