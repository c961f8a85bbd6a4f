import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The sign-in screen: e-mail and password, the reason of an expired session,
// the line of a failed attempt.
Item {
    id: root

    LoginViewModel { id: model }

    function submit() {
        if (model.canSubmit)
            model.submit()
    }
    Component.onCompleted: email.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    // The form keeps its place when a message appears under the button: it is
    // centred by its height without the messages, which push only what follows.
    Flickable {
        id: flick
        anchors.fill: parent
        anchors.bottomMargin: notice.height + 24
        contentWidth: width
        contentHeight: form.y + form.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: form
            // Centred as if no line showed, so the form keeps its place when one appears.
            readonly property real steadyHeight: implicitHeight
                                                 - (signedOut.visible ? signedOut.implicitHeight + 12 : 0)
                                                 - (failure.visible ? failure.implicitHeight + 12 : 0)
            x: 24
            width: flick.width - 48
            y: Math.max(24, (flick.height - steadyHeight) / 2)
            spacing: 24

            BrandMarkItem {
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                Layout.alignment: Qt.AlignHCenter
                splash: true
                time: Infinity
                mora: Theme.mora
                moraLight: Theme.moraLight
                slate: Theme.slate
                canvas: Theme.canvas
                Accessible.ignored: true
            }

            ColumnLayout {
                spacing: 6
                Layout.alignment: Qt.AlignHCenter
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Tilmora"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.title
                    font.weight: Font.Bold
                    color: Theme.slate
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: Tr.t("Sign in to your organization")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondaryText
                }
            }

            ColumnLayout {
                spacing: 12
                Layout.fillWidth: true
                Layout.maximumWidth: 380
                Layout.alignment: Qt.AlignHCenter

                AppTextField {
                    id: email
                    Layout.fillWidth: true
                    focus: true
                    placeholderText: Tr.t("Email")
                    text: model.email
                    onTextEdited: model.email = text
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    clearable: false
                    onAccepted: password.forceActiveFocus()
                }
                AppTextField {
                    id: password
                    Layout.fillWidth: true
                    placeholderText: Tr.t("Password")
                    echoMode: TextInput.Password
                    text: model.password
                    onTextEdited: model.password = text
                    clearable: false
                    onAccepted: root.submit()
                }
                // The reason of an expired session and the failure of the last attempt,
                // above the button they are about.
                ErrorLine {
                    id: signedOut
                    objectName: "signedOutReason"
                    Layout.fillWidth: true
                    symbol: "clock.arrow.circlepath"
                    color: Theme.amberText
                    text: AppModel.signedOutReason !== "" ? Tr.t(AppModel.signedOutReason) : ""
                }
                ErrorLine {
                    id: failure
                    objectName: "signInFailure"
                    Layout.fillWidth: true
                    text: model.credentialsRefused
                          ? Tr.t("Email or password didn't match. Check your spelling, or open the link from your invitation email if you haven't set a password yet.")
                          : model.errorText
                }
                PrimaryButton {
                    objectName: "signInButton"
                    capsule: false
                    maximumWidth: 380
                    enabled: model.canSubmit
                    opacity: model.filled ? 1.0 : 0.6
                    busy: model.busy
                    text: model.busy ? Tr.t("Signing in…") : Tr.t("Sign in")
                    onClicked: root.submit()
                }
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("Need access? Ask your organization admin for an invitation.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }

        }
    }

    Text {
        id: notice
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Tr.t("Tilmora is not Metrc and does not connect to Metrc.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        color: Theme.secondaryText
    }
}
