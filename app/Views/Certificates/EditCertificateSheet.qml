import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A certificate's expiry (or none) and reminder days; the backend re-arms the reminders.
TitledFormSheet {
    id: root
    property var certificate: ({})
    signal saved

    title: Tr.t("Edit certificate")
    confirmText: "Save"
    busy: form.saving
    errorText: form.errorText
    canConfirm: form.canSave
    onConfirmed: form.saveEdit()
    onOpened: form.startEditing(root.certificate)

    CertificateFormModel {
        id: form
        onSaved: { root.saved(); root.close() }
    }

    FormSection {
        footer: "Changing the expiration re-arms every reminder against the new date."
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
