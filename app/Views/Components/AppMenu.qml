import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tilmora

// The app's pop-up menu: a card with the same insets everywhere, as wide as
// its longest (translated) item, never wider than the window. Fill it with
// AppMenuItem (checkable items show a check mark) and AppMenuSection.
T.Menu {
    id: root
    property real minimumWidth: 180
    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }
    readonly property real windowWidth: T.ApplicationWindow.window ? T.ApplicationWindow.window.width
                                      : parent && parent.Window.window ? parent.Window.window.width : 1000

    implicitWidth: Math.min(windowWidth - 16, Math.max(minimumWidth, widestItem + leftPadding + rightPadding))
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    margins: 8
    padding: 5
    overlap: 1
    font.pixelSize: Theme.body

    delegate: AppMenuItem {}

    // The keys stay with the open menu: the second press of a double click on
    // its opener gives that button the focus while the menu stays open, and
    // Escape would then close the sheet the button sits in instead of the menu.
    Connections {
        target: root.parent
        function onActiveFocusChanged() {
            if (root.opened && root.parent.activeFocus)
                root.forceActiveFocus(Qt.PopupFocusReason)
        }
    }

    // Opens under `opener`, `x` from its left edge. Where the window has no
    // room below, Qt moves a menu up over its opener, and the second click of
    // a double click on the opener would pick an item: such a menu opens
    // above the opener instead, where there is room.
    function openUnder(opener, x) {
        root.openingUnder = opener
        root.popup(opener, x, opener.height)
    }
    property Item openingUnder: null
    onOpened: {
        const opener = root.openingUnder
        root.openingUnder = null
        if (!opener || !root.background)
            return
        const openerTop = opener.mapToItem(null, 0, 0).y
        if (root.background.mapToItem(null, 0, 0).y >= openerTop + opener.height)
            return
        if (openerTop - root.height >= root.topMargin)
            root.y = -root.height
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: root.contentModel
        interactive: Window.window ? contentHeight + root.topPadding + root.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: root.currentIndex
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    background: Rectangle {
        implicitWidth: root.minimumWidth
        implicitHeight: 32
        radius: Theme.controlRadius + 2
        color: Theme.card
        border.color: Theme.fieldBorder
    }

    T.Overlay.modal: Rectangle { color: "transparent" }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
