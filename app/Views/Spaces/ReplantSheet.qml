import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Replants a space with new immature, untagged plants.
Sheet {
    id: root
    preferredWidth: 520
    signal replanted(int count)

    ReplantSheetModel {
        id: form
        onReplanted: function(count) {
            root.replanted(count)
            root.close()
        }
    }

    function present(args) {
        form.locationId = args.locationId || ""
        form.locationName = args.locationName || ""
        form.premisesId = args.premisesId || ""
        form.cultivars = args.cultivars || []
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
                SpinBox {
                    from: 1
                    to: 10000
                    value: form.quantity
                    editable: false
                    Accessible.name: Tr.t("Quantity")
                    onValueModified: form.quantity = value
                    contentItem: Item {}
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
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Cultivar")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    color: Theme.text
                }
                ComboBox {
                    font.pixelSize: Theme.body
                    id: cultivarBox
                    Layout.preferredWidth: Theme.body * 17
                    textRole: "name"
                    valueRole: "id"
                    displayText: form.cultivarLabel
                    model: [{ id: "", name: Tr.t("Not specified") }]
                           .concat(form.offeredCultivars)
                           .concat([{ id: "__new__", name: Tr.t("New cultivar…") }])
                    onActivated: form.cultivarId = currentValue
                }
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
