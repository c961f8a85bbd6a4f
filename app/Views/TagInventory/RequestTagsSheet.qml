import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Sends a restock request for the farm; it lands as a task for whoever handles
// tag orders. `requested` fires on success; the sheet then closes.
TitledFormSheet {
    id: root
    property string premisesId
    property string farmName
    property int suggestedQuantity: 100
    signal requested

    title: Tr.t("Request tags")
    confirmText: "Send"
    busy: form.busy
    canConfirm: form.canSend
    errorText: form.errorText
    onConfirmed: form.submit()

    RequestTagsSheetModel {
        id: form
        premisesId: root.premisesId
        farmName: root.farmName
        suggestedQuantity: root.suggestedQuantity
        onRequested: {
            root.requested()
            root.close()
        }
    }

    Text {
        Layout.fillWidth: true
        text: Tr.t("Send a restock request for Metrc tags. It lands as a task for whoever handles tag orders — Tilmora never orders tags automatically.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    FormSection {
        footer: form.kind === "package" ? "Package tags go on boxes of finished product after drying."
                                        : "Plant tags go on plants and immature lots."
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
    }
    FormSection {
        header: "How many tags"
        footer: "Tap the number to type any amount from 1 to 10,000. Steppers move by 10."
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
    }
    FormSection {
        footer: ""
        AppTextArea {
            Layout.fillWidth: true
            placeholderText: Tr.t("Notes (optional)")
            text: form.note
            onEdited: function(text) { form.note = text }
        }
        Text {
            Layout.fillWidth: true
            text: form.notesFooter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
}
