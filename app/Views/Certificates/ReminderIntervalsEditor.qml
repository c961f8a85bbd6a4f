pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The reminder days of a certificate form, largest first: remove one, add a
// preset not yet listed, or a custom number of days. Works on the form model's list.
FormSection {
    id: root
    property CertificateFormModel form
    readonly property var reminderList: form ? form.reminderRows : []
    readonly property var presetList: form ? form.availablePresets : []

    header: "Reminders"
    footer: root.reminderList.length === 0 ? "No reminders — you won't be notified before this expires."
                                                : "You'll be notified as each point is reached before the expiration date."

    LayoutRepeater {
        model: root.reminderList
        delegate: RowLayout {
            id: reminder
            required property var modelData
            Layout.fillWidth: true
            spacing: 8
            Icon { symbol: "bell"; color: Theme.secondaryText; size: 16 }
            Text {
                Layout.fillWidth: true
                text: Tr.t(reminder.modelData.label)
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                color: Theme.text
            }
            AppToolButton {
                symbol: "minus.circle.fill"
                iconColor: Theme.faded(Theme.red, 0.8)
                toolTip: Tr.t("Remove reminder")
                compact: true
                onClicked: root.form.removeReminder(reminder.modelData.days)
            }
        }
    }
    AppButton {
        id: addButton
        text: Tr.t("Add reminder")
        symbol: "plus.circle.fill"
        role: "flat"
        onClicked: addMenu.openUnder(addButton, 0)
        AppMenu {
            id: addMenu
            Instantiator {
                model: root.presetList
                onObjectAdded: function(index, object) { addMenu.insertItem(index, object) }
                onObjectRemoved: function(index, object) { addMenu.removeItem(object) }
                delegate: AppMenuItem {
                    required property var modelData
                    text: Tr.t(modelData.label)
                    onTriggered: root.form.addReminder(modelData.days)
                }
            }
            AppMenuItem { section: true }
            AppMenuItem {
                text: Tr.t("Custom…")
                symbol: "slider.horizontal.3"
                onTriggered: { customDays.text = ""; customPrompt.open() }
            }
        }
    }

    Dialog {
        id: customPrompt
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: Tr.t("Custom reminder")
        standardButtons: Dialog.NoButton
        // The prompt asks for one number: it is typed at once.
        onOpened: customDays.forceActiveFocus(Qt.TabFocusReason)
        ColumnLayout {
            spacing: 10
            Text {
                Layout.preferredWidth: 320
                wrapMode: Text.Wrap
                text: Tr.t("How many days before the expiration date should this reminder fire?")
                textFormat: Text.PlainText
                color: Theme.text
            }
            AppTextField {
                id: customDays
                Layout.fillWidth: true
                placeholderText: Tr.t("Days before expiry")
                inputMethodHints: Qt.ImhDigitsOnly
                onAccepted: { root.form.addCustomReminder(text); customPrompt.close() }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AppButton { text: Tr.t("Cancel"); role: "secondary"; onClicked: customPrompt.close() }
                AppButton {
                    text: Tr.t("Add")
                    role: "default"
                    onClicked: { root.form.addCustomReminder(customDays.text); customPrompt.close() }
                }
            }
        }
    }
}
