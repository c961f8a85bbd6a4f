import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Gives official tags to the untagged plants among `plantIds`, counting up from
// a first tag. `assigned` carries the result line; the sheet then closes.
Sheet {
    id: root
    property var plantIds: []
    property string premisesId
    property string locationId
    signal assigned(string line)

    preferredWidth: 560
    working: vm.busy
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    onOpened: if (vm.loadingPreview && !vm.busy) vm.loadPreview()

    BulkAssignTagsModel {
        id: vm
        plantIds: root.plantIds
        onAssigned: function(line) {
            root.assigned(line)
            root.close()
        }
    }

    TagCaptureSheet { id: startCapture; onCodeCaptured: function(code) { vm.startTag = code } }
    TagCaptureSheet { id: endCapture; onCodeCaptured: function(code) { vm.endTag = code } }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: vm.title
            confirmText: vm.untagged >= 1 ? "Assign" : ""
            confirmEnabled: vm.canAssign
            busy: vm.busy
            onCancelled: root.close()
            onConfirmed: vm.submit()
        }
        SheetScrollView {
            spacing: 16
            ColumnLayout {
                id: form
                Layout.fillWidth: true
                spacing: 16

                FormSection {
                    visible: vm.loadingPreview
                    RowLayout {
                        spacing: 8
                        Spinner {}
                        Text {
                            text: Tr.t("Checking which plants still need a tag…")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                }
                FormSection {
                    visible: !vm.loadingPreview && vm.untagged === 0 && vm.errorText === ""
                    RowLayout {
                        spacing: 8
                        Icon { symbol: "checkmark.circle"; color: Theme.secondaryText }
                        Text {
                            text: Tr.t("Every selected plant already has a tag.")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                    }
                }
                ColumnLayout {
                    visible: !vm.loadingPreview && vm.untagged >= 1
                    spacing: 6
                    Layout.fillWidth: true
                    FormSection {
                        header: "Tag range"
                        UseNextAvailableTagButton {
                            visible: root.premisesId !== ""
                            premisesId: root.premisesId
                            locationId: root.locationId
                            kind: "plant"
                            purpose: "assign"
                            tagCount: Math.max(1, vm.tagsNeeded)
                            Layout.fillWidth: true
                            onFilled: function(first, last) { vm.fill(first, last) }
                        }
                        RowLayout {
                            spacing: 10
                            TagTextField {
                                placeholderText: Tr.t("First tag, e.g. AON1193719")
                                text: vm.startTag
                                onTextEdited: vm.startTag = text
                                Layout.fillWidth: true
                            }
                            TagScanButton { label: Tr.t("Scan first tag"); onClicked: startCapture.open() }
                        }
                        RowLayout {
                            spacing: 10
                            TagTextField {
                                placeholderText: Tr.t("Last tag (optional)")
                                text: vm.endTag
                                onTextEdited: vm.endTag = text
                                Layout.fillWidth: true
                            }
                            TagScanButton { label: Tr.t("Scan last tag"); onClicked: endCapture.open() }
                        }
                    }
                    Text {
                        text: vm.guidance
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: vm.guidanceIsError ? Theme.redText : Theme.secondaryText
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                    }
                }
                FormSection {
                    visible: !vm.loadingPreview && vm.untagged >= 1
                    TagSummaryRow { label: "Selected"; value: String(root.plantIds.length) }
                    TagSummaryRow { visible: vm.alreadyTagged >= 1; label: "Already tagged"; value: String(vm.alreadyTagged) }
                    TagSummaryRow { label: "Needs a tag"; value: String(vm.untagged) }
                    TagSummaryRow { label: "Tags used"; value: String(vm.tagsNeeded) }
                }
                ErrorLine {
                    text: vm.errorText
                    Layout.fillWidth: true
                }
            }
        }
    }
}
