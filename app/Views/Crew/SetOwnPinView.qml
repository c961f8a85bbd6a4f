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
    // "choose" or "confirm".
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
        AppModel.setOwnPin(form.pin)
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
        function onOwnPinFinished(errorText) {
            root.saving = false
            if (errorText === "")
                form.clear()
            else
                root.restart(errorText)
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
            text: root.step === "choose" ? Tr.t("Choose a 4-digit PIN") : Tr.t("Re-enter your PIN")
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            color: Theme.secondaryText
            Layout.alignment: Qt.AlignHCenter
        }
        PinDots {
            Layout.alignment: Qt.AlignHCenter
            filled: root.step === "choose" ? form.pin.length : form.confirmation.length
            shake: root.shake
        }
        ErrorLine {
            text: root.error
            Layout.fillWidth: true
        }
        PinKeypad {
            id: keypad
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 300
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
