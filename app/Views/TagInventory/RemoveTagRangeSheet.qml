pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Removes a range of unused tags from the farm's stock after a confirmation;
// a tapped run fills the range. `removed` carries the result line; the sheet
// then closes. Rules live in RemoveTagRangeSheetModel.
TitledFormSheet {
    id: root
    property string premisesId
    property string farmName
    // [{kind, first, last, count}] of the farm's available runs.
    property var availableRanges: []
    signal removed(string line)

    title: Tr.t("Remove tags")
    confirmText: "Remove"
    destructive: true
    busy: form.busy
    canConfirm: form.canRemove
    errorText: form.errorText
    onConfirmed: root.confirm.open()
    onOpened: startField.forceActiveFocus()

    RemoveTagRangeSheetModel {
        id: form
        premisesId: root.premisesId
        onRemoved: function(line) {
            root.removed(line)
            root.close()
        }
    }
    // Held outside the form's rows: a dialog among the layout's children measures itself in a loop.
    // Its window is the sheet's: a dialog held in a property has no parent
    // item of its own, so without this it has no window to open in.
    readonly property ConfirmDialog confirm: ConfirmDialog {
        parent: root.Overlay.overlay
        title: form.confirmTitle
        translateTitle: false
        message: Tr.t("Only unused (available) tags are removed. Assigned tags stay put. You can issue the numbers again later.")
        confirmText: "Remove unused tags"
        destructive: true
        onAccepted: form.submit()
    }
    TagCaptureSheet {
        id: startScanner
        onCodeCaptured: function(code) { form.startTag = code }
    }
    TagCaptureSheet {
        id: endScanner
        onCodeCaptured: function(code) { form.endTag = code }
    }

    Text {
        Layout.fillWidth: true
        text: Tr.t("Removes unused tags from this farm's inventory. Tags already on plants, lots, or packages are never removed. A removed range can be issued again later.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    FormSection {
        visible: root.availableRanges.length > 0
        header: "Tap an available run to fill the range"
        LayoutRepeater {
            model: root.availableRanges
            delegate: ListRow {
                id: run
                required property var modelData
                Layout.fillWidth: true
                chevron: false
                codeTitle: true
                title: run.modelData.first === run.modelData.last ? run.modelData.first
                                                                  : run.modelData.first + " – " + run.modelData.last
                subtitle: Tr.format(run.modelData.kind === "package" ? "{0} package" : "{0} plant", String(run.modelData.count))
                Icon { symbol: "arrow.down.doc"; color: Theme.moraText; size: Theme.footnote + 2 }
                onClicked: form.fillRun(run.modelData.first, run.modelData.last)
            }
        }
    }
    FormSection {
        header: "Tag range"
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            TagTextField {
                id: startField
                Layout.fillWidth: true
                placeholderText: Tr.t("First tag to remove")
                text: form.startTag
                onTextEdited: form.startTag = text
            }
            TagScanButton {
                label: Tr.t("Scan first tag")
                onClicked: startScanner.open()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            TagTextField {
                Layout.fillWidth: true
                placeholderText: Tr.t("Last tag — full tag or last digits")
                text: form.endTag
                onTextEdited: form.endTag = text
            }
            TagScanButton {
                label: Tr.t("Scan last tag")
                onClicked: endScanner.open()
            }
        }
        Text {
            Layout.fillWidth: true
            text: form.rangeFooter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: form.rangeFooterIsError ? Theme.redText : Theme.secondaryText
        }
    }
}
