import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The sign-in screen: e-mail and password, the reason of an expired session,
// the line of a failed attempt.
Item {
    id: root

    LoginViewModel { id: model }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        Item { Layout.fillHeight: true }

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
                color: Theme.faded(Theme.slate, 0.6)
            }
        }

        ColumnLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.maximumWidth: 380
            Layout.alignment: Qt.AlignHCenter

            TextField {
                id: email
                Layout.fillWidth: true
                placeholderText: Tr.t("Email")
                text: model.email
                onTextEdited: model.email = text
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                padding: 14
                color: Theme.slate
                placeholderTextColor: Theme.faded(Theme.slate, 0.4)
                background: Rectangle { radius: Theme.radius; color: Theme.card }
            }
            TextField {
                id: password
                Layout.fillWidth: true
                placeholderText: Tr.t("Password")
                echoMode: TextInput.Password
                text: model.password
                onTextEdited: model.password = text
                padding: 14
                color: Theme.slate
                placeholderTextColor: Theme.faded(Theme.slate, 0.4)
                background: Rectangle { radius: Theme.radius; color: Theme.card }
            }
            ErrorLine {
                Layout.fillWidth: true
                symbol: "clock.arrow.circlepath"
                color: Theme.amber
                text: AppModel.signedOutReason !== "" ? Tr.t(AppModel.signedOutReason) : ""
            }
            ErrorLine {
                Layout.fillWidth: true
                text: model.credentialsRefused
                      ? Tr.t("Email or password didn't match. Check your spelling, or open the link from your invitation email if you haven't set a password yet.")
                      : model.errorText
            }
            PrimaryButton {
                capsule: false
                maximumWidth: 380
                enabled: model.canSubmit
                opacity: model.filled ? 1.0 : 0.6
                busy: model.busy
                text: model.busy ? Tr.t("Signing in…") : Tr.t("Sign in")
                onClicked: model.submit()
            }
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t("Need access? Ask your organization admin for an invitation.")
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.faded(Theme.slate, 0.5)
        }

        Item { Layout.fillHeight: true }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Tr.t("Tilmora is not Metrc and does not connect to Metrc.")
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption2
            color: Theme.faded(Theme.slate, 0.45)
        }
    }
}
