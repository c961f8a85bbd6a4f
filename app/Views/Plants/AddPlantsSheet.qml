import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Creates 1 to 10,000 plants of one stage in one growing space: the place
// (fixed by a space page, or farm, building and spot), cultivar, stage,
// planting date, how many, and optionally their official tags. `created`
// gives the number of plants, then the sheet closes.
Sheet {
    id: root
    property var premises: []
    property var locations: []
    property var cultivars: []
    property string fixedPremisesId
    property string fixedLocationId
    property string fixedLocationName
    signal created(int count)

    preferredWidth: 600
    working: form.busy

    AddPlantsSheetModel {
        id: form
        premises: root.premises
        locations: root.locations
        cultivars: root.cultivars
        fixedPremisesId: root.fixedPremisesId
        fixedLocationId: root.fixedLocationId
        fixedLocationName: root.fixedLocationName
        onPlaceReset: place.reset()
        onCreated: function(count) {
            root.created(count)
            root.close()
        }
    }

    Component.onCompleted: form.appear()

    TagCaptureSheet { id: startCapture; onCodeCaptured: function(code) { form.startTag = code } }
    TagCaptureSheet { id: endCapture; onCodeCaptured: function(code) { form.endTag = code } }

    component Footer: Text {
        property bool red: false
        Layout.fillWidth: true
        Layout.leftMargin: 14
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: red ? Theme.redText : Theme.secondaryText
        visible: text !== ""
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: Tr.t("Add plants")
            confirmText: form.addLabel
            confirmEnabled: form.canSubmit
            busy: form.busy
            onCancelled: root.close()
            onConfirmed: form.submit()
        }
        SheetScrollView {
            id: body
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 16

                // Where
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    FormSection {
                        header: "Where"
                        RowLayout {
                            visible: form.placeFixed
                            spacing: 8
                            Icon { symbol: "mappin.and.ellipse"; color: Theme.secondaryText; size: Theme.body }
                            Text {
                                Layout.fillWidth: true
                                text: root.fixedLocationName !== "" ? root.fixedLocationName : Tr.t("This space")
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.body
                                color: Theme.text
                            }
                        }
                        PickerRow {
                            visible: !form.placeFixed
                            title: "Farm"
                            options: form.premisesOptions
                            currentValue: form.premisesId
                            onActivated: function(value) { form.premisesId = value }
                        }
                        LocationPurposePicker {
                            id: place
                            visible: !form.placeFixed
                            locations: form.visibleLocations
                            purpose: "growing"
                            selection: form.locationId
                            onSelectionEdited: function(id) { form.locationId = id }
                        }
                    }
                    Footer {
                        visible: !form.placeFixed
                        text: form.placeFooter
                        red: form.placeFooterRed
                    }
                }

                // What
                FormSection {
                    header: "What"
                    footer: ""
                    CultivarPickerField {
                        cultivars: form.visibleCultivars
                        selection: form.cultivarId
                        newCultivarName: form.newCultivar
                        onSelectionEdited: function(value) { form.cultivarId = value }
                    }
                    AppTextField {
                        visible: form.cultivarId === "__new__"
                        Layout.fillWidth: true
                        placeholderText: Tr.t("Cultivar name, e.g. Blue Dream")
                        inputMethodHints: Qt.ImhNoPredictiveText
                        text: form.newCultivar
                        onTextEdited: form.newCultivar = text
                    }
                    PickerRow {
                        title: "Stage"
                        options: form.stageOptions
                        currentValue: form.stage
                        onActivated: function(value) { form.stage = value }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            Layout.leftMargin: 4
                            text: Tr.t("Planting date")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.text
                        }
                        Item { Layout.fillWidth: true }
                        DateField {
                            date: form.plantingDate
                            Accessible.name: Tr.t("Planting date")
                            onPicked: function(date) { form.plantingDate = date }
                        }
                    }
                }
                Footer {
                    Layout.topMargin: -10
                    text: form.stageFooter
                }

                // How many
                FormSection {
                    header: "How many"
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: form.quickQuantities
                            delegate: AbstractButton {
                                id: quick
                                required property int modelData
                                readonly property bool chosen: form.quantity === modelData
                                focusPolicy: Qt.StrongFocus
                                leftPadding: 12
                                rightPadding: 12
                                topPadding: 6
                                bottomPadding: 6
                                Accessible.name: String(modelData)
                                Keys.onReturnPressed: clicked()
                                onClicked: form.chooseQuantity(modelData)
                                contentItem: Text {
                                    text: String(quick.modelData)
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: quick.chosen ? Theme.onAccent : Theme.text
                                }
                                background: Rectangle {
                                    radius: height / 2
                                    color: quick.chosen ? Theme.mora
                                           : quick.hovered ? Theme.hover : Theme.canvas
                                    FocusFrame { control: quick; controlRadius: height / 2 }
                                }
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            Layout.leftMargin: 4
                            text: Tr.t("Quantity")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.text
                        }
                        Item { Layout.fillWidth: true }
                        AppTextField {
                            id: quantityField
                            Layout.preferredWidth: 96
                            clearable: false
                            horizontalAlignment: Text.AlignRight
                            placeholderText: "1–10,000"
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            font.bold: true
                            color: Theme.moraText
                            text: form.quantityText
                            Accessible.name: Tr.t("Quantity")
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
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: form.quantityMessage !== "" ? form.quantityMessage : form.quantityNote
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: form.quantityMessage !== "" ? Theme.redText : Theme.secondaryText
                    }
                }

                // Official tags
                FormSection {
                    header: "Official tags"
                    AppSwitch {
                        Layout.fillWidth: true
                        text: Tr.t("Assign official tags now")
                        checked: form.assignTags
                        onToggled: form.assignTags = checked
                    }
                    Loader {
                        id: nextTag
                        Layout.fillWidth: true
                        // Asks for the next tag only while tags are on and the farm is known.
                        active: form.assignTags && root.visible && form.premisesId !== ""
                        visible: active
                        sourceComponent: UseNextAvailableTagButton {
                            premisesId: form.premisesId
                            locationId: form.placeFixed ? root.fixedLocationId : form.locationId
                            kind: "plant"
                            purpose: "assign"
                            tagCount: form.nextTagCount
                            onFilled: function(first, last) { form.fillTags(first, last) }
                        }
                        // A refused save may mean another person took the tags: the next one is asked again.
                        Connections {
                            target: form
                            function onErrorTextChanged() {
                                if (form.errorText !== "" && nextTag.item)
                                    nextTag.item.lookUpAgain()
                            }
                        }
                    }
                    RowLayout {
                        visible: form.assignTags
                        Layout.fillWidth: true
                        spacing: 10
                        TagTextField {
                            Layout.fillWidth: true
                            placeholderText: Tr.t("First tag, e.g. AON1193719")
                            text: form.startTag
                            Accessible.name: Tr.t("First tag")
                            onTextEdited: form.startTag = text
                        }
                        TagScanButton {
                            label: Tr.t("Scan first tag")
                            onClicked: startCapture.open()
                        }
                    }
                    RowLayout {
                        visible: form.assignTags
                        Layout.fillWidth: true
                        spacing: 10
                        TagTextField {
                            Layout.fillWidth: true
                            placeholderText: Tr.t("Last tag (optional)")
                            text: form.endTag
                            Accessible.name: Tr.t("Last tag")
                            onTextEdited: form.endTag = text
                        }
                        TagScanButton {
                            label: Tr.t("Scan last tag")
                            onClicked: endCapture.open()
                        }
                    }
                }
                Footer {
                    Layout.topMargin: -10
                    text: form.tagFooter
                    red: form.tagFooterRed
                }

                // Summary
                FormSection {
                    Text {
                        Layout.fillWidth: true
                        text: form.summary
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                    Text {
                        visible: form.floweringWarn !== ""
                        Layout.fillWidth: true
                        text: form.floweringWarn
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.amberText
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        text: form.errorText
                    }
                }
            }
        }
    }
}
