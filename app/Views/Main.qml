import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The window: the launch splash over the canvas, then the content of the
// session's phase (loading mark, sign-in, signed-in root), and the own-PIN
// cover over any phase when the app model asks for it.
ApplicationWindow {
    id: window
    width: 1100
    height: 760
    minimumWidth: 420
    minimumHeight: 520
    visible: true
    title: "Tilmora"
    color: Theme.canvas

    palette.window: Theme.canvas
    palette.windowText: Theme.slate
    palette.base: Theme.card
    palette.alternateBase: Theme.canvas
    palette.text: Theme.slate
    palette.button: Theme.card
    palette.buttonText: Theme.slate
    palette.highlight: Theme.mora
    palette.highlightedText: Theme.onAccent
    palette.placeholderText: Theme.placeholderText
    palette.mid: Theme.warmNeutral
    palette.light: Theme.card
    palette.midlight: Theme.field
    palette.dark: Theme.fieldBorder
    palette.shadow: Theme.faded("black", 0.3)
    palette.toolTipBase: Theme.card
    palette.toolTipText: Theme.text
    palette.brightText: Theme.onAccent
    palette.link: Theme.moraText

    property bool showSplash: true
    property bool splashSettled: false

    Loader {
        anchors.fill: parent
        active: !window.showSplash || window.splashSettled
        sourceComponent: AppModel.phase === AppModel.SignedIn ? signedIn
                       : AppModel.phase === AppModel.SignedOut ? signedOut : loading
    }

    Component {
        id: loading
        Item {
            BrandLoadingView {
                anchors.fill: parent
                variant: "fullScreen"
                markSize: 92
            }
            // The context could not load but the session was kept.
            ColumnLayout {
                visible: AppModel.contextError !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 64
                width: Math.min(parent.width - 48, 380)
                spacing: 12
                ErrorLine {
                    Layout.fillWidth: true
                    text: AppModel.contextError
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    AppButton {
                        text: Tr.t("Retry")
                        role: "default"
                        onClicked: AppModel.retryContextLoad()
                    }
                    AppButton {
                        text: Tr.t("Sign out")
                        role: "flat"
                        onClicked: AppModel.signOut()
                    }
                }
            }
        }
    }
    Component {
        id: signedOut
        LoginView {}
    }
    Component {
        id: signedIn
        RootView {}
    }

    Cover {
        visible: AppModel.needsOwnPin
        Loader {
            anchors.fill: parent
            source: Router.viewUrlOf("SetOwnPinView")
        }
    }

    // The crew lock covers the app, its sheets and the own-PIN cover; a new
    // lock starts on a fresh lock screen.
    Cover {
        z: 1000
        visible: CrewSession.locked && AppModel.phase === AppModel.SignedIn
        Loader {
            anchors.fill: parent
            active: CrewSession.locked
            source: Router.viewUrlOf("CrewLockView")
        }
    }

    Loader {
        anchors.fill: parent
        active: window.showSplash
        sourceComponent: ColdLaunchSplashView {
            onSettled: window.splashSettled = true
            onFinished: window.showSplash = false
        }
    }
}
