import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Verifying one's own Metrc entry: allowed only with a written reason, which is
// kept with the task as an audited exception.
TitledFormSheet {
    id: root
    // Whether the reason counts: 10 or more visible characters once trimmed.
    property var reasonOk: function(text) { return false }
    property string failure
    // Another write of the screen is running: its one busy slot is taken.
    property bool blocked: false
    readonly property string reason: field.text
    signal confirmedReason(string reason)

    title: Tr.t("Verification Override")
    confirmText: "Confirm override"
    // reasonOk is the presenting screen's check, handed in as a function.
    canConfirm: !root.busy && !root.blocked && root.reasonOk(field.text) // qmllint disable type
    errorText: root.failure
    onConfirmed: root.confirmedReason(field.text)
    onAboutToShow: {
        field.text = ""
        field.textArea.forceActiveFocus()
    }

    Text {
        Layout.fillWidth: true
        text: Tr.t("Separation of duty normally requires a different person to verify a Metrc entry than the one who made it. Since you entered this item, verifying it yourself is recorded as an audited exception.")
        wrapMode: Text.Wrap
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    FormSection {
        Layout.fillWidth: true
        header: "Reason (required, at least 10 characters)"
        AppTextArea {
            id: field
            Layout.fillWidth: true
            minLines: 3
            maxLines: 6
            placeholderText: Tr.t("e.g. \"Solo operator, no second team member available\"")
        }
    }
}
