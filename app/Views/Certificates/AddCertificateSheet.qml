import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A new certificate: its document (uploaded at once, and read to prefill the
// form), type, title, issuer, number, farm and building, dates and reminders.
// Save waits while a document uploads.
TitledFormSheet {
    id: root
    signal saved

    title: Tr.t("Add certificate")
    confirmText: "Save"
    busy: form.saving
    errorText: form.errorText
    canConfirm: form.canSave && form.title.trim() !== "" && form.premisesId !== ""
    onConfirmed: form.saveNew()
    onOpened: form.startAdding()

    CertificateFormModel {
        id: form
        onSaved: { root.saved(); root.close() }
    }

    AppFileDialog {
        id: fileDialog
        filterLabel: "PDF or image"
        extensions: ["pdf", "png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "webp"]
        onAccepted: form.attachFile(selectedFile)
    }

    FormSection {
        header: "Document"
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                Layout.fillWidth: true
                text: form.fileName !== "" ? form.fileName : Tr.t("Attach document")
                symbol: "paperclip"
                role: "secondary"
                busy: form.uploading
                onClicked: fileDialog.open()
            }
        }
        AppButton {
            visible: form.attachmentId !== ""
            Layout.fillWidth: true
            text: Tr.t("Prefill from document")
            symbol: "sparkles"
            role: "flat"
            busy: form.extracting
            enabled: !form.extracting
            onClicked: form.extract()
        }
    }

    FormSection {
        header: "Details"
        PickerRow {
            title: "Type"
            options: form.kinds.map(function(k) { return { value: k.value, label: k.label, translate: true } })
            currentValue: form.kind
            onActivated: function(value) { form.kind = value }
        }
        FormTextRow { label: "Title"; text: form.title; onTextEdited: form.title = text }
        FormTextRow { label: "Issuer"; text: form.issuer; onTextEdited: form.issuer = text }
        FormTextRow { label: "Number"; text: form.number; onTextEdited: form.number = text }
    }

    FormSection {
        header: "Where it applies"
        footer: form.locationsLoadFailed ? "" : "Every certificate belongs to a farm. Optionally pin it to a single building, like one greenhouse or a processing room."
        PickerRow {
            title: "Farm"
            options: (form.premisesId === "" ? [{ value: "", label: "Choose a farm", translate: true }] : [])
                     .concat(form.farmChoices)
            currentValue: form.premisesId
            onActivated: function(value) { form.premisesId = value }
        }
        PickerRow {
            title: "Building"
            enabled: form.farmLocations.length > 0 || form.locationsLoadFailed
            options: [{ value: "", label: "Whole farm", translate: true }]
                     .concat(form.farmLocations.map(function(l) { return { value: l.id, label: l.name, translate: false } }))
            currentValue: form.locationId
            onActivated: function(value) { form.locationId = value }
        }
        RowLayout {
            visible: form.locationsLoadFailed
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: Tr.t("Couldn't load buildings for this farm.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.redText
            }
            AppButton { text: Tr.t("Retry"); role: "flat"; onClicked: form.loadLocations() }
        }
    }

    FormSection {
        header: "Dates"
        CertificateDateRow {
            toggleLabel: "Has issue date"
            label: "Issued"
            checked: form.hasIssue
            date: form.issueDate
            onToggled: function(on) { form.hasIssue = on }
            onDateEdited: function(date) { form.issueDate = date }
        }
        CertificateDateRow {
            toggleLabel: "Has expiration"
            label: "Expires"
            checked: form.hasExpiration
            date: form.expirationDate
            onToggled: function(on) { form.hasExpiration = on }
            onDateEdited: function(date) { form.expirationDate = date }
        }
    }

    ReminderIntervalsEditor { form: form }
}
