import QtQuick
import QtQuick.Controls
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

    // The phase's screen, named by file rather than declared inline, so none of
    // them is compiled before the launch splash's first frame (the app compiles
    // them in the background once that frame is drawn).
    Loader {
        anchors.fill: parent
        active: !window.showSplash || window.splashSettled
        source: Router.viewUrlOf(AppModel.phase === AppModel.SignedIn ? "RootView"
                                 : AppModel.phase === AppModel.SignedOut ? "LoginView" : "LaunchLoadingView")
    }

    Cover {
        visible: AppModel.needsOwnPin
        // Built only when asked for: a keypad nobody sees would delay the launch splash.
        Loader {
            anchors.fill: parent
            active: AppModel.needsOwnPin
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
