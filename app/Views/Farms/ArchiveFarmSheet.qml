import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Archives a farm with an optional reason for the audit log. The backend
// refuses a farm that still holds living plants or immature lots.
TitledFormSheet {
    id: root
    // {id, name}
    property var farm: ({})
    signal archived

    title: Tr.t("Archive") + " " + (root.farm.name || "") + "?"
    confirmText: "Archive"
    destructive: true
    busy: sheetModel.busy
    errorText: sheetModel.errorText
    onConfirmed: sheetModel.submit(root.farm.id, reason.text)
    onOpened: {
        reason.text = ""
        sheetModel.clearError()
    }

    ArchiveFarmSheetModel {
        id: sheetModel
        onArchived: {
            root.archived()
            root.close()
        }
    }

    FormSection {
        Text {
            Layout.fillWidth: true
            text: Tr.t("The farm is hidden from day-to-day views and stops accepting new activity, but every record and its full history stay intact for audits. You can reactivate it at any time.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
        }
    }
    FormSection {
        footer: "Farms with living plants or immature lots can't be archived — move or destroy them first."
        AppTextArea {
            id: reason
            Layout.fillWidth: true
            placeholderText: Tr.t("Reason (recorded in the audit log)")
        }
    }
}
