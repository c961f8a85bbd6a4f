import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Set your device PIN": a 4-digit PIN typed twice on the keypad, then stored
// by the app model. Signing out is the way out when the PIN cannot be set.
Item {
    id: root

    property string error: ""
    property bool saving: false
    // "choose", "confirm" or "name" (another operator has this person's name:
    // the PIN stays, a name of their own is asked for).
    property string step: "choose"
    property int shake: 0

    // Holds the digits and empties them at sign-out and whenever the screen is
    // asked for again, so nobody finds the previous person's PIN here.
    SetOwnPinViewModel { id: form }

    function restart(message) {
        root.error = message
        root.shake += 1
        form.clear()
        root.step = "choose"
    }

    function append(digit) {
        if (root.saving || !/^[0-9]$/.test(digit))
            return
        if (root.step === "choose") {
            if (form.pin.length >= 4)
                return
            root.error = ""
            form.pin = form.pin + digit
            if (form.pin.length === 4)
                root.step = "confirm"
            return
        }
        if (form.confirmation.length >= 4)
            return
        root.error = ""
        form.confirmation = form.confirmation + digit
        if (form.confirmation.length < 4)
            return
        if (!form.matching) {
            root.restart(Tr.t("Those PINs didn't match. Try again."))
            return
        }
        root.saving = true
        AppModel.setOwnPin(form.pin, "")
    }

    function saveWithName() {
        if (root.saving || nameField.text.trim() === "")
            return
        root.error = ""
        root.saving = true
        AppModel.setOwnPin(form.pin, nameField.text)
    }

    function removeLast() {
        if (root.saving)
            return
        if (root.step === "choose")
            form.pin = form.pin.slice(0, -1)
        else
            form.confirmation = form.confirmation.slice(0, -1)
    }

    Connections {
        target: AppModel
        function onOwnPinFinished(errorText, nameTaken) {
            root.saving = false
            if (errorText === "") {
                form.clear()
            } else if (nameTaken) {
                root.error = errorText
                root.shake += 1
                if (root.step !== "name") {
                    nameField.text = AppModel.displayName
                    root.step = "name"
                }
                nameField.forceActiveFocus()
                nameField.selectAll()
            } else {
                root.restart(errorText)
                // The keypad was disabled while the PIN was saved, which took its focus.
                keypad.forceActiveFocus()
            }
        }
        function onNeedsOwnPinChanged() {
            root.error = ""
            root.saving = false
            root.step = "choose"
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 22

        BrandMarkItem {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            splash: true
            time: Infinity
            mora: Theme.mora
            moraLight: Theme.moraLight
            slate: Theme.slate
            canvas: Theme.canvas
            Accessible.ignored: true
        }
        Text {
            text: Tr.t("Set your device PIN")
            font.pixelSize: Theme.title2
            font.weight: Font.Bold
            textFormat: Text.PlainText
            color: Theme.text
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            text: Tr.t("This is a shared device. Set a 4-digit PIN so you can lock it and unlock as yourself, just like your crew.")
            textFormat: Text.PlainText
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Text {
            visible: root.step !== "name"
            text: root.step === "choose" ? Tr.t("Choose a 4-digit PIN") : Tr.t("Re-enter your PIN")
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            color: Theme.secondaryText
            Layout.alignment: Qt.AlignHCenter
        }
        PinDots {
            Layout.alignment: Qt.AlignHCenter
            visible: root.step !== "name"
            filled: root.step === "choose" ? form.pin.length : form.confirmation.length
            shake: root.shake
        }
        // The line keeps its room when empty, so a refusal never moves the keypad under the pointer.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(ownPinError.implicitHeight, Theme.footnote * 3)
            ErrorLine {
                id: ownPinError
                objectName: "ownPinError"
                centred: true
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                text: root.error
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.step === "name"
            spacing: 10
            AppTextField {
                id: nameField
                Layout.fillWidth: true
                placeholderText: Tr.t("Name on the crew lock")
                Accessible.name: Tr.t("Name on the crew lock")
                enabled: !root.saving
                onAccepted: root.saveWithName()
            }
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                text: Tr.t("Save PIN")
                role: "default"
                busy: root.saving
                enabled: !root.saving && nameField.text.trim() !== ""
                onClicked: root.saveWithName()
            }
        }
        PinKeypad {
            id: keypad
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 300
            visible: root.step !== "name"
            enabled: !root.saving
            opacity: root.saving ? 0.5 : 1
            onDigit: function(value) { root.append(value) }
            onRemoveLast: root.removeLast()
        }
        AppButton {
            text: Tr.t("Sign out")
            role: "flat"
            Layout.alignment: Qt.AlignHCenter
            onClicked: AppModel.signOut()
        }
    }
    Component.onCompleted: keypad.forceActiveFocus()
}
