import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Archives a space and everything inside it; when living plants remain it
// asks whether they move or are destroyed. The space page and the farm page
// both present it: present({location, livingCount, destinations}).
Sheet {
    id: root
    working: form.busy
    signal archived

    ArchiveLocationSheetModel {
        id: form
        onArchived: {
            root.archived()
            root.close()
        }
    }

    function present(args) {
        form.location = args.location || {}
        form.livingCount = args.livingCount || 0
        form.destinations = args.destinations || []
        form.disposition = "move"
        form.destinationId = ""
        form.reason = ""
        form.clearError()
        open()
        form.refreshLivingCount()
    }

    contentItem: ColumnLayout {
        spacing: 14
        SheetBar {
            title: form.title
            confirmText: "Archive"
            destructive: true
            busy: form.busy
            confirmEnabled: !form.confirmDisabled
            onCancelled: root.close()
            onConfirmed: form.submit()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            spacing: 14

            Text {
                visible: form.livingCount < 1
                Layout.fillWidth: true
                text: Tr.t("No living plants remain in this structure. It (and any nested spaces) will be marked archived, and a task to archive the room in Metrc will be queued. Every record and its full history stay intact for audits.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            Text {
                visible: form.livingCount >= 1
                Layout.fillWidth: true
                text: Tr.format("This structure and everything inside it currently holds {0}. "
                                + "For Metrc, record what happened to them before it can be archived.",
                                "<b>" + form.countText + "</b>")
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            ColumnLayout {
                visible: form.livingCount >= 1
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: Tr.t("Disposition")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                SegmentedSelector {
                    Layout.fillWidth: true
                    model: [
                        { value: "move", label: "Move" },
                        { value: "destroy", label: "Destroy" }
                    ]
                    currentValue: form.disposition === "destroy" ? "destroy" : "move"
                    onActivated: function(value) { form.disposition = value }
                }
                PickerRow {
                    visible: form.disposition === "move"
                    title: "Destination"
                    options: [{ value: "", label: Tr.t("Select a space…") }].concat(form.destinations.map(d => ({ value: d.id, label: d.name })))
                    valueText: currentLabel !== "" ? currentLabel : Tr.t("Select a space…")
                    currentValue: form.destinationId
                    onActivated: function(value) { form.destinationId = value }
                }
                Text {
                    Layout.fillWidth: true
                    text: form.footer
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: form.footerIsWarning ? Theme.redText : Theme.secondaryText
                }
            }
            Text {
                text: Tr.t(form.livingCount < 1 ? "Reason (recorded in the audit log)"
                                                : (form.disposition === "destroy" ? "Reason (required)" : "Reason (optional)"))
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            AppTextArea {
                Layout.fillWidth: true
                text: form.reason
                onEdited: function(text) { form.reason = text }
            }
            ErrorLine {
                Layout.fillWidth: true
                text: form.errorText
            }
        }
    }
}
