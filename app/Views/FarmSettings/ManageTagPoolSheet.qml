pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A new tag set, or an existing one renamed, linked to a licence number, merged
// into another set of the farm or deleted. The farm's default set can be renamed
// and relinked but never merged or deleted.
TeamFormSheet {
    id: root
    property string premisesId
    // The edited set, or ({}) for a new one.
    property var pool: ({})
    property var allPools: []
    signal done

    title: form.isEditing ? Tr.t("Edit tag set") : Tr.t("New tag set")
    confirmText: "Save"
    busy: form.busy
    canConfirm: form.canSave
    errorText: form.errorText
    onConfirmed: form.submit()
    onOpened: {
        nameField.text = form.name
        licenseField.text = form.licenseNumber
        nameField.forceActiveFocus()
    }

    ManageTagPoolSheetModel {
        id: form
        premisesId: root.premisesId
        allPools: root.allPools
        pool: root.pool
        onDone: {
            root.done()
            root.close()
        }
    }

    FormSection {
        footer: "A name your team recognizes, e.g. “Greenhouse tags” or “Outdoor tags”."
        AppTextField {
            id: nameField
            Layout.fillWidth: true
            placeholderText: Tr.t("Tag set name")
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextEdited: form.name = text
            onAccepted: form.submit()
        }
    }
    FormSection {
        header: "License"
        footer: "The license these tags belong to. Tags issued into this set are reported under this license."
        AppTextField {
            id: licenseField
            Layout.fillWidth: true
            placeholderText: Tr.t("Metrc license number")
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            capitals: true
            onTextEdited: form.licenseNumber = text
            onAccepted: form.submit()
        }
    }
    FormSection {
        visible: form.showDangerZone
        header: "Danger zone"
        footer: "Delete removes an empty set. Merge moves everything onto another set, then removes this one."
        PickerRow {
            visible: form.mergeTargets.length > 0
            Layout.fillWidth: true
            title: "Merge into"
            options: form.mergeTargets
            currentValue: form.mergeTargetId
            onActivated: (value) => form.mergeTargetId = value
        }
        AppButton {
            visible: form.mergeTargets.length > 0
            role: "flat"
            symbol: "arrow.triangle.merge"
            text: Tr.t("Merge into selected set")
            enabled: form.mergeTargetId !== "" && !form.busy
            // createObject returns the ConfirmDialog as a plain QObject.
            onClicked: mergeQuestion.createObject(nameField).open() // qmllint disable type
        }
        AppButton {
            role: "destructiveOutline"
            symbol: "trash"
            text: Tr.t("Delete tag set")
            enabled: !form.busy
            // createObject returns the ConfirmDialog as a plain QObject.
            onClicked: deleteQuestion.createObject(nameField).open() // qmllint disable type
        }
        // The questions are made when asked (parented to an item of the sheet), so
        // no dialog sits among the form's rows.
        Component {
            id: mergeQuestion
            ConfirmDialog {
                title: "Merge tag set?"
                message: form.mergeMessage
                confirmText: "Merge"
                destructive: true
                onAccepted: form.merge()
                onClosed: destroy()
            }
        }
        Component {
            id: deleteQuestion
            ConfirmDialog {
                title: "Delete tag set?"
                message: Tr.t("This only works if nothing points at the set anymore. Move or merge its structures, tags, and plants first.")
                confirmText: "Delete"
                destructive: true
                onAccepted: form.remove()
                onClosed: destroy()
            }
        }
    }
}
