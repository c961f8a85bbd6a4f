import QtQuick
import Tilmora

// The window: the launch splash over the canvas, then the content of the
// session's phase (loading mark, sign-in, signed-in root), and the own-PIN
// cover over any phase when the app model asks for it. A plain Qt Quick
// window: nothing the launch splash draws needs the controls module, whose
// import would delay its first frame; the palette set here reaches the
// screens, popups and menus through the window's content item.
Window {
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

    // "wired", "scan" or empty (see ScanPreviewFlags).
    readonly property string scanPreview: ScanPreviewChoice.shown
    property bool firstFrameDrawn: false
    property bool showSplash: true
    property bool splashSettled: false
    // The splash Loader's item is ColdLaunchSplashView, which declares still.
    readonly property bool splashStill: splash.item !== null && splash.item.still // qmllint disable type

    // The phase's screen, named by file rather than declared inline, so none of
    // them is compiled before the launch splash's first frame (the app compiles
    // them in the background once that frame is drawn). The sign-in screen and
    // the loading state are built ahead, hidden and a little per frame, once
    // the splash's picture is still, so they show as soon as the hold ends
    // without a dropped frame in its motion; the signed-in root waits for the
    // hold, since its sheets open over everything.
    Loader {
        readonly property bool shown: !window.showSplash || window.splashSettled
        anchors.fill: parent
        active: window.scanPreview === ""
                && (shown || (window.firstFrameDrawn && window.splashStill && AppModel.phase !== AppModel.SignedIn))
        // Made synchronous when shown, which finishes a screen still being built.
        asynchronous: !shown
        visible: shown
        // No keys reach a screen the splash still hides.
        enabled: shown
        source: Router.viewUrlOf(AppModel.phase === AppModel.SignedIn ? "RootView"
                                 : AppModel.phase === AppModel.SignedOut ? "LoginView" : "LaunchLoadingView")
    }

    // The own-PIN cover and the crew lock, loaded in the background once the
    // first frame is drawn (the app sets `firstFrameDrawn`).
    Loader {
        anchors.fill: parent
        active: window.firstFrameDrawn && window.scanPreview === ""
        asynchronous: true
        source: Router.viewUrlOf("WindowCovers")
    }

    Loader {
        id: splash
        anchors.fill: parent
        active: window.showSplash && window.scanPreview === ""
        sourceComponent: ColdLaunchSplashView {
            onSettled: window.splashSettled = true
            onFinished: window.showSplash = false
        }
    }

    Loader {
        anchors.fill: parent
        active: window.scanPreview !== ""
        source: active ? Router.viewUrlOf(window.scanPreview === "wired" ? "SitePlanScanWiredPreviewView"
                                                                       : "SitePlanScanPreviewView")
                       : ""
    }
}
