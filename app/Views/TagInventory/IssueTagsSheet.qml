import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Claims a contiguous run of official tags for the farm, sized by a quantity or
// by the last tag of the roll. `issued` carries the result line; the sheet
// then closes. Rules live in IssueTagsSheetModel.
TitledFormSheet {
    id: root
    property string premisesId
    property string farmName
    signal issued(string line)

    title: Tr.t("Issue tags")
    confirmText: "Issue tags"
    busy: form.busy
    canConfirm: form.canIssue
    errorText: form.errorText
    onConfirmed: form.submit()
    onOpened: {
        form.loadPools()
        startField.forceActiveFocus()
    }

    IssueTagsSheetModel {
        id: form
        premisesId: root.premisesId
        farmName: root.farmName
        onIssued: function(line) {
            root.issued(line)
            root.close()
        }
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
        text: Tr.t("Claim a contiguous Metrc tag run for this farm. Numbers land in inventory as available — they cannot be issued again, and stay free until assigned to plants or packages.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    SegmentedSelector {
        Layout.fillWidth: true
        Accessible.name: Tr.t("Tag type")
        model: [
            { value: "plant", label: "Plant tags" },
            { value: "package", label: "Package tags" }
        ]
        currentValue: form.kind
        onActivated: function(value) { form.kind = value }
    }
    FormSection {
        visible: form.choosesPool
        header: "Tag set"
        footer: "Choose the license these tags belong to. Only tags from this set can be used in structures assigned to it."
        PickerRow {
            title: "Tag set"
            options: form.pools
            currentValue: form.tagPoolId
            onActivated: function(value) { form.tagPoolId = value }
        }
    }
    FormSection {
        header: "Size the run by"
        footer: form.rangeMode === "lastTag" ? "Type the last tag on the roll — the count is worked out for you."
                                              : "Type how many tags to claim."
        SegmentedSelector {
            Layout.fillWidth: true
            Accessible.name: Tr.t("Size the run by")
            model: [
                { value: "quantity", label: "Quantity" },
                { value: "lastTag", label: "Last tag" }
            ]
            currentValue: form.rangeMode
            onActivated: function(value) { form.rangeMode = value }
        }
    }
    FormSection {
        header: form.rangeMode === "lastTag" ? "Tag range" : "Starting tag"
        UseNextAvailableTagButton {
            premisesId: root.premisesId
            kind: form.kind
            tagPoolId: form.choosesPool ? form.tagPoolId : ""
            purpose: "issue"
            tagCount: 1
            onFilled: function(first, last) { form.startTag = first }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            TagTextField {
                id: startField
                Layout.fillWidth: true
                placeholderText: Tr.t("Starting tag, e.g. AON1193719")
                text: form.startTag
                onTextEdited: form.startTag = text
                onAccepted: form.submit()
            }
            TagScanButton {
                label: Tr.t("Scan starting tag")
                onClicked: startScanner.open()
            }
        }
        RowLayout {
            visible: form.rangeMode === "lastTag"
            Layout.fillWidth: true
            spacing: 10
            TagTextField {
                Layout.fillWidth: true
                placeholderText: Tr.t("Last tag — full tag or last digits")
                text: form.endTag
                onTextEdited: form.endTag = text
                onAccepted: form.submit()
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
    FormSection {
        visible: form.rangeMode === "quantity"
        header: "How many tags"
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: Tr.t("Quantity")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            AppTextField {
                Layout.preferredWidth: Theme.body * 6
                clearable: false
                horizontalAlignment: Text.AlignRight
                placeholderText: "1–10,000"
                inputMethodHints: Qt.ImhDigitsOnly
                font.bold: true
                color: Theme.moraText
                Accessible.name: Tr.t("Quantity")
                text: form.quantityText
                onTextEdited: form.quantityText = text
                onActiveFocusChanged: form.quantityFocused = activeFocus
                onAccepted: form.submit()
            }
            AppToolButton {
                symbol: "minus"
                toolTip: Tr.t("Fewer")
                enabled: form.quantity > 1
                autoRepeat: true
                onClicked: form.quantity = form.quantity - 10
            }
            AppToolButton {
                symbol: "plus"
                toolTip: Tr.t("More")
                enabled: form.quantity < 10000
                autoRepeat: true
                onClicked: form.quantity = form.quantity + 10
            }
        }
        Text {
            Layout.fillWidth: true
            text: form.quantityFooter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
    AppSwitch {
        visible: form.needsLargeConfirm
        Layout.fillWidth: true
        text: form.largeConfirmText
        checked: form.largeRangeOk
        onToggled: form.largeRangeOk = checked
    }
}
