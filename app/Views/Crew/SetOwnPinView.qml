import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Set your device PIN": choose a 4-digit PIN, enter it again, and the app
// model stores it. Signing out is the way out when the PIN cannot be set.
Item {
    id: root

    property string error: ""
    property bool saving: false
    readonly property bool complete: form.complete
    readonly property bool matching: form.matching

    // Holds the digits and empties them at sign-out and whenever the screen is
    // asked for again, so nobody finds the previous person's PIN here.
    SetOwnPinViewModel { id: form }

    Connections {
        target: AppModel
        function onOwnPinFinished(errorText) {
            root.saving = false
            root.error = errorText
            if (errorText === "")
                form.clear()
        }
        function onNeedsOwnPinChanged() {
            root.error = ""
            root.saving = false
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 14

        Text {
            text: Tr.t("Set your device PIN")
            font.pixelSize: Theme.title
            font.weight: Font.Bold
            textFormat: Text.PlainText
            color: Theme.slate
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            text: Tr.t("Choose a 4-digit PIN to unlock this device.")
            textFormat: Text.PlainText
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        AppTextField {
            id: first
            focus: true
            placeholderText: Tr.t("PIN")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
            Layout.fillWidth: true
            text: form.pin
            onTextEdited: form.pin = text
        }
        AppTextField {
            id: second
            placeholderText: Tr.t("Enter the PIN again")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
            Layout.fillWidth: true
            text: form.confirmation
            onTextEdited: form.confirmation = text
        }
        ErrorLine {
            text: root.complete && !root.matching ? Tr.t("The two PINs do not match.") : root.error
            Layout.fillWidth: true
        }
        PrimaryButton {
            text: Tr.t("Set PIN")
            busy: root.saving
            enabled: root.complete && root.matching && !root.saving
            Layout.fillWidth: true
            onClicked: {
                root.saving = true
                root.error = ""
                AppModel.setOwnPin(form.pin)
            }
        }
        AppButton {
            text: Tr.t("Sign out")
            role: "flat"
            Layout.alignment: Qt.AlignHCenter
            onClicked: AppModel.signOut()
        }
    }
}
