import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Frees the official tags of `plantIds` after showing what the removal does.
// `unassigned` carries the result line; the sheet then closes.
Sheet {
    id: root
    property var plantIds: []
    signal unassigned(string line)

    preferredWidth: 520
    working: vm.busy
    onOpened: if (vm.loadingPreview && !vm.busy) vm.loadPreview()

    BulkRemoveTagsModel {
        id: vm
        plantIds: root.plantIds
        onUnassigned: function(line) {
            root.unassigned(line)
            root.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: Tr.t("Unassign tags") + " (" + Tr.count(root.plantIds.length) + ")"
            confirmText: vm.actionable >= 1 ? "Unassign" : ""
            busy: vm.busy
            onCancelled: root.close()
            onConfirmed: vm.submit()
        }
        ColumnLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.margins: 16
            FormSection {
                visible: vm.loadingPreview
                RowLayout {
                    spacing: 8
                    Spinner {}
                    Text {
                        text: Tr.t("Counting tags on the selection…")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }
            }
            FormSection {
                visible: !vm.loadingPreview && vm.actionable === 0 && vm.errorText === ""
                RowLayout {
                    spacing: 8
                    Icon { symbol: "checkmark.circle"; color: Theme.secondaryText }
                    Text {
                        text: Tr.t("None of the selected plants have a tag to unassign.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                        Layout.fillWidth: true
                    }
                }
            }
            FormSection {
                visible: !vm.loadingPreview && vm.actionable >= 1
                footer: "Tip: Select tag range first to clear a whole sticker run in one step. Lot tags free when the last plant leaves."
                Text {
                    text: vm.actionable === 1 ? Tr.t("Unassign tags from 1 plant?")
                          : Tr.t("Unassign tags from " + Tr.count(vm.actionable) + " plants?")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    color: Theme.text
                }
                TagSummaryRow {
                    visible: vm.individualCount >= 1
                    label: "Individual tags"
                    value: Tr.count(vm.individualCount) + " → " + Tr.t("back to inventory")
                }
                TagSummaryRow {
                    visible: vm.lotCount >= 1
                    label: "On lot tags"
                    value: Tr.count(vm.lotCount) + " → " + Tr.t("removed from lot")
                }
                TagSummaryRow {
                    visible: vm.skippedUntagged >= 1
                    label: "Already untagged"
                    value: Tr.count(vm.skippedUntagged)
                }
            }
            ErrorLine {
                text: vm.errorText
                Layout.fillWidth: true
            }
        }
    }
}
