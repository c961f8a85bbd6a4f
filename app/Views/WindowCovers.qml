import QtQuick
import Tilmora

// The window's full-window covers, over any phase and its sheets: the
// own-PIN screen when the app model asks for it, and the crew lock over
// that. The window loads this file once its first frame is drawn, so the
// controls these popups need are not imported before the launch splash shows.
// Keyboard focus moved anywhere in the window is scrolled into view from here.
Item {
    id: root

    KeepFocusInView {
        window: root.Window.window
    }

    Cover {
        visible: AppModel.needsOwnPin
        // Built only when asked for: a keypad nobody sees would cost every launch.
        Loader {
            anchors.fill: parent
            active: AppModel.needsOwnPin
            source: Router.viewUrlOf("SetOwnPinView")
        }
    }

    // A new lock starts on a fresh lock screen.
    Cover {
        z: 1000
        visible: CrewSession.locked && AppModel.phase === AppModel.SignedIn
        Loader {
            anchors.fill: parent
            active: CrewSession.locked
            source: Router.viewUrlOf("CrewLockView")
        }
    }
}
