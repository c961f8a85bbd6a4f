import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Renewing a certificate: the new expiry (a year from today proposed), the
// number, and optionally the new document; the backend replaces the row.
TitledFormSheet {
    id: root
    property var certificate: ({})
    signal renewed

    title: Tr.t("Renew certificate")
    confirmText: "Renew"
    busy: form.saving
    errorText: form.errorText
    canConfirm: form.canSave
    onConfirmed: form.renew()
    onOpened: form.startRenewing(root.certificate)

    CertificateFormModel {
        id: form
        onSaved: { root.renewed(); root.close() }
    }

    AppFileDialog {
        id: fileDialog
        filterLabel: "PDF or image"
        extensions: ["pdf", "png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "webp"]
        onAccepted: form.attachFile(selectedFile)
    }

    FormSection {
        footer: "Creates a new active certificate and archives the current one, preserving history. Reminders re-arm against the new date."
        CertificateDateRow {
            optional: false
            label: "New expiration"
            minimumDate: new Date()
            date: form.expirationDate
            onDateEdited: function(date) { form.expirationDate = date }
        }
        // The number comes filled in, so its name stays beside it rather than in the empty field.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                text: Tr.t("Certificate number")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            FormTextRow {
                label: "Certificate number"
                text: form.number
                onTextEdited: form.number = text
            }
        }
    }
    FormSection {
        header: "Document"
        footer: form.attachmentId !== "" ? "Replaces the document on the renewed certificate."
                                         : "Optional. If skipped, the renewed certificate keeps pointing at the current document."
        AppButton {
            Layout.fillWidth: true
            text: form.fileName !== "" ? form.fileName : Tr.t("Attach the renewed document")
            symbol: "paperclip"
            role: "secondary"
            busy: form.uploading
            onClicked: fileDialog.open()
        }
    }
}
