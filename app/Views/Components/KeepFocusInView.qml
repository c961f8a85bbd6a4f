import QtQuick

// Scrolls what the keyboard moves to (Tab, Shift+Tab, a form giving its first
// field the focus) into view in every scrolled area around it: a page, a
// sheet's body, a wizard step. A click leaves the scrolling where the person
// put it. Declared once for the window: `KeepFocusInView { window: ... }`.
QtObject {
    id: keeper
    // The window (any Quick window: the app's or a test's plain one).
    property QtObject window
    // The room kept between the control and the area's edge, so a focus ring shows whole.
    property real margin: 12

    readonly property Connections watcher: Connections {
        target: keeper.window
        function onActiveFocusItemChanged() {
            // A Quick window has an active focus item.
            const item = keeper.window.activeFocusItem // qmllint disable type
            // Controls say how they got the focus; other items only take it from the keyboard.
            const reason = item ? item.focusReason : undefined // qmllint disable type
            if (item && (reason === undefined || reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason))
                keeper.reveal(item)
        }
    }

    function reveal(item) {
        let shown = item
        for (let p = item.parent; p; p = p.parent) {
            if (!(p instanceof Flickable))
                continue
            const flick = p
            const top = shown.mapToItem(flick.contentItem, 0, 0).y - keeper.margin
            const bottom = top + shown.height + 2 * keeper.margin
            const least = flick.originY - flick.topMargin
            const most = Math.max(least, flick.originY + flick.contentHeight + flick.bottomMargin - flick.height)
            if (bottom - top > flick.height || top < flick.contentY)
                flick.contentY = Math.max(least, Math.min(most, top))
            else if (bottom > flick.contentY + flick.height)
                flick.contentY = Math.max(least, Math.min(most, bottom - flick.height))
            // An area inside another scrolled area: that one shows this one's part around the item.
            shown = flick
        }
    }
}
