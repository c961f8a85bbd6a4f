import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Replants a space with new immature, untagged plants.
Sheet {
    id: root
    working: form.busy
    preferredWidth: 520
    // The farm's cultivars; bound, so a list that arrives after the sheet opened still shows.
    property var cultivars: []
    signal replanted(int count)

    ReplantSheetModel {
        id: form
        cultivars: root.cultivars
        onReplanted: function(count) {
            root.replanted(count)
            root.close()
        }
    }

    function present(args) {
        form.locationId = args.locationId || ""
        form.locationName = args.locationName || ""
        form.premisesId = args.premisesId || ""
        form.quantityText = "1"
        form.quantity = 1
        form.cultivarId = ""
        form.newCultivar = ""
        form.plantingDate = new Date()
        form.clearError()
        open()
    }

    contentItem: ColumnLayout {
        spacing: 14
        SheetBar {
            title: Tr.t("Replant") + " " + form.locationName
            confirmText: "Replant"
            busy: form.busy
            confirmEnabled: form.canSubmit
            onCancelled: root.close()
            onConfirmed: form.submit()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            spacing: 10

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
                    id: quantityField
                    Layout.preferredWidth: Theme.body * 6
                    clearable: false
                    horizontalAlignment: Text.AlignRight
                    placeholderText: "1–10,000"
                    inputMethodHints: Qt.ImhDigitsOnly
                    font.bold: true
                    color: Theme.moraText
                    text: form.quantityText
                    onTextEdited: form.quantityText = text
                    onActiveFocusChanged: form.quantityFocused = activeFocus
                }
                AppToolButton {
                    symbol: "minus"
                    toolTip: Tr.t("Fewer")
                    enabled: form.quantity > 1
                    autoRepeat: true
                    onClicked: form.quantity = form.quantity - 1
                }
                AppToolButton {
                    symbol: "plus"
                    toolTip: Tr.t("More")
                    enabled: form.quantity < 10000
                    autoRepeat: true
                    onClicked: form.quantity = form.quantity + 1
                }
            }
            Text {
                visible: !form.quantityValid
                text: Tr.t("Enter a whole number between 1 and 10,000.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.redText
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Planting date")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    color: Theme.text
                }
                DateField {
                    date: form.plantingDate
                    onPicked: function(date) { form.plantingDate = date }
                }
            }
            PickerRow {
                title: "Cultivar"
                options: [{ value: "", label: Tr.t("Not specified") }]
                         .concat(form.offeredCultivars.map(c => ({ value: c.id, label: c.name })))
                         .concat([{ value: "__new__", label: Tr.t("New cultivar…") }])
                valueText: form.cultivarLabel
                currentValue: form.cultivarId
                onActivated: function(value) { form.cultivarId = value }
            }
            AppTextField {
                visible: form.cultivarId === "__new__"
                Layout.fillWidth: true
                placeholderText: Tr.t("Cultivar name, e.g. Blue Dream")
                inputMethodHints: Qt.ImhNoPredictiveText
                text: form.newCultivar
                onTextEdited: form.newCultivar = text
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Creates immature, untagged plants here and opens a Tag Assignment Needed task so tags can be assigned later.")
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
