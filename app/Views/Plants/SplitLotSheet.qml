pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Moves plants of one lot into another growing space of its farm: by a tag
// range or a quantity (lowest tags first). Fewer than the whole lot splits it.
HarvestSheetFrame {
    id: root
    property var batch: ({})
    // [{ id, name }], shown in the given order.
    property var destinations: []
    signal moved(int count, string destinationName)

    title: "Move / split batch"
    confirmText: "Move"
    confirmEnabled: form.canMove
    working: form.busy
    errorText: form.errorText
    onConfirmed: form.submit()

    SplitLotModel {
        id: form
        batch: root.batch
        destinations: root.destinations
        onMoved: function(count, name) {
            root.moved(count, name)
            root.close()
        }
    }
    TagCaptureSheet { id: startScanner; onCodeCaptured: function(code) { form.startTag = code } }
    TagCaptureSheet { id: endScanner; onCodeCaptured: function(code) { form.endTag = code } }

    ColumnLayout {
        visible: form.hasFirstTag
        spacing: 6
        Layout.fillWidth: true
        Text {
            text: Tr.t("Select by")
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.secondaryText
            Layout.leftMargin: 14
        }
        SegmentedSelector {
            model: [{ value: "range", label: "Tag range" }, { value: "quantity", label: "Quantity" }]
            currentValue: form.useTagRange ? "range" : "quantity"
            onActivated: function(value) { form.useTagRange = value === "range" }
            Layout.fillWidth: true
        }
    }

    ColumnLayout {
        visible: form.useTagRange
        spacing: 6
        Layout.fillWidth: true
        FormSection {
            header: "Tag range"
            PressableCard {
                visible: form.hasFirstTag
                radius: Math.min(height / 2, 14)
                // As wide as its words, narrower only when the card is.
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth) // laid out in whole pixels: a fraction short elides it
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("Fill the full lot tag range")
                onClicked: form.fillFullLot()
                contentItem: Rectangle {
                    implicitWidth: chip.implicitWidth + 20
                    implicitHeight: chip.implicitHeight + 12
                    radius: Math.min(height / 2, 14)
                    color: Theme.faded(Theme.mora, 0.1)
                    RowLayout {
                        id: chip
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 6
                        Icon {
                            Layout.alignment: Qt.AlignTop
                            symbol: "arrow.forward.circle.fill"
                            color: Theme.moraText
                            size: Theme.caption + 2
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                text: Tr.t("Use full lot tags")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                color: Theme.moraText
                            }
                            // The range whole, under the label: a tag cut in its middle
                            // could not be read or checked; on a narrow sheet it wraps
                            // after the dash, each tag still in one piece.
                            Text {
                                text: form.fullSpan
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                font.family: "monospace"
                                color: Theme.moraText
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
            LayoutRepeater {
                model: 2
                delegate: AppTextField {
                    id: tagField
                    required property int index
                    Layout.fillWidth: true
                    placeholderText: Tr.t(tagField.index === 0 ? "First tag" : "Last tag")
                    font.family: "monospace"
                    font.capitalization: Font.AllUppercase
                    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                    text: tagField.index === 0 ? form.startTag : form.endTag
                    onTextEdited: {
                        if (tagField.index === 0)
                            form.startTag = text
                        else
                            form.endTag = text
                    }
                    trailing: [
                        AppToolButton {
                            compact: true
                            symbol: "barcode.viewfinder"
                            toolTip: Tr.t(tagField.index === 0 ? "Scan first tag" : "Scan last tag")
                            onClicked: (tagField.index === 0 ? startScanner : endScanner).open()
                        }
                    ]
                }
            }
        }
        LotFooterText { footer: form.rangeFooter }
    }

    FormSection {
        visible: !form.useTagRange
        footer: "Moving fewer than the full lot splits it. The lowest-numbered tags move first."
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            AppTextField {
                placeholderText: Tr.t("How many plants")
                text: form.countText
                inputMethodHints: Qt.ImhDigitsOnly
                onTextEdited: form.countText = text
                Layout.fillWidth: true
            }
            Text {
                text: Tr.t("of") + " " + form.plantCount
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.secondaryText
            }
        }
    }

    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true
        FormSection {
            PickerRow {
                title: "Destination"
                options: [{ value: "", label: "Select a space…", translate: true }].concat(
                             root.destinations.map(function(d) { return { value: d.id, label: d.name } }))
                currentValue: form.destinationId
                onActivated: function(value) { form.destinationId = value }
            }
            PickerRow {
                title: "New stage"
                options: [{ value: "", label: "Keep current", translate: true }].concat(form.stageOptions)
                currentValue: form.newStage
                onActivated: function(value) { form.newStage = value }
            }
        }
        LotFooterText { footer: form.destinationFooter }
    }

    // Leaving the immature stages on the way, each moved plant gets a tag of its own.
    PlantTagRunSection {
        visible: form.asksPlantTags
        text: form.plantStartTag
        footer: form.plantTagsFooter
        footerIsError: form.plantTagsFooterIsError
        onEdited: function(text) { form.plantStartTag = text }
    }

    // Part of a lot that keeps sharing lot tags moves as a lot of its own, on its own lot tag.
    PlantTagRunSection {
        visible: form.asksLotTag
        header: "Lot tag"
        label: "New lot tag"
        text: form.lotTag
        footer: form.lotTagFooter
        onEdited: function(text) { form.lotTag = text }
    }

    FormSection {
        AppTextField {
            placeholderText: Tr.t("Reason (optional)")
            text: form.reason
            onTextEdited: form.reason = text
            Layout.fillWidth: true
        }
    }
}
