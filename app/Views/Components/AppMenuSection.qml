import QtQuick
import Tilmora

// A group title inside an AppMenu (shown as given), or with no text a
// separator line. It cannot be chosen.
AppMenuItem {
    section: true
}
