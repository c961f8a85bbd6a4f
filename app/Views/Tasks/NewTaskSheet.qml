import QtQuick
import QtQuick.Layouts
import Tilmora

// "New task": a general task with a title, its farm, optionally one space of
// that farm, "Assign to me" and an optional due day. `saved` fires once the
// task is written; the sheet then closes.
TitledFormSheet {
    id: root
    signal saved

    title: Tr.t("New task")
    confirmText: "Create"
    busy: form.saving
    errorText: form.errorText
    canConfirm: form.canSave
    onConfirmed: form.save()
    onOpened: {
        form.begin()
        titleField.textArea.forceActiveFocus()
    }

    NewTaskSheetModel {
        id: form
        onSaved: {
            root.saved()
            if (root.opened)
                root.close()
        }
    }

    FormSection {
        visible: form.farms.length === 0
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon { symbol: "leaf"; color: Theme.secondaryText; size: Theme.footnote + 2 }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Add a farm first — tasks need one to belong to.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
        }
    }

    FormSection {
        visible: form.farms.length > 0
        AppTextArea {
            id: titleField
            Layout.fillWidth: true
            placeholderText: Tr.t("Title")
            minLines: 1
            maxLines: 3
            text: form.title
            onEdited: function(text) { form.title = text }
        }
    }

    FormSection {
        visible: form.farms.length > 0
        PickerRow {
            title: "Farm"
            options: form.farms
            currentValue: form.premisesId
            onActivated: function(value) { form.premisesId = value }
        }
        PickerRow {
            title: "Space (optional)"
            enabled: form.farmLocations.length > 0
            options: [{ value: "", label: "Whole farm", translate: true }].concat(form.farmLocations)
            currentValue: form.locationId
            onActivated: function(value) { form.locationId = value }
        }
        RowLayout {
            visible: form.locationsLoadFailed
            spacing: 6
            Text {
                text: Tr.t("Couldn't load spaces for this farm.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.redText
            }
            AppButton {
                role: "flat"
                text: Tr.t("Retry")
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                onClicked: form.loadLocations()
            }
        }
    }

    FormSection {
        visible: form.farms.length > 0
        AppSwitch {
            Layout.fillWidth: true
            text: Tr.t("Assign to me")
            checked: form.assignToMe
            onToggled: form.assignToMe = checked
        }
        AppSwitch {
            Layout.fillWidth: true
            text: Tr.t("Has a due date")
            checked: form.hasDue
            onToggled: form.hasDue = checked
        }
        RowLayout {
            visible: form.hasDue
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: Tr.t("Due")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            DateField {
                date: {
                    const p = form.dueDay.split("-")
                    return new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]))
                }
                onPicked: function(day) { form.setDueDate(day.getFullYear(), day.getMonth() + 1, day.getDate()) }
            }
        }
    }
}
