import QtQuick

// Brings a newly arrived item (a chat answer) into view in the page that
// scrolls it, also while the item is still being laid out: the whole item
// when it fits, else its start. It follows the item's layout, and what grows
// above it (a question's translation that lands seconds later), for ten
// seconds after it arrived, and stops as soon as the person scrolls.
QtObject {
    id: keeper
    // The scrolled page; when unset, the nearest Flickable around the item.
    property Flickable flickable
    property Item item
    property bool following: false

    function reveal(newItem) {
        if (!newItem)
            return
        item = newItem
        if (!flickable)
            flickable = keeper.enclosing(newItem)
        following = true
        settle.restart()
        // Qt.callLater is a function; qmllint 6.4 reads it as a JSValue property.
        Qt.callLater(keeper.place) // qmllint disable type
    }

    function enclosing(start) {
        for (let p = start.parent; p; p = p.parent) {
            if (p instanceof Flickable)
                return p
        }
        return null
    }

    function place() {
        const flick = keeper.flickable
        const shown = keeper.item
        if (!keeper.following || !flick || !shown)
            return
        const top = shown.mapToItem(flick.contentItem, 0, 0).y
        const view = flick.height
        let y = shown.height + 24 > view ? top - 12 : top + shown.height - view + 12
        y = Math.min(y, flick.originY + flick.contentHeight - view)
        // Written through the property, not the local: qmlcachegen 6.4 crashes
        // compiling a property write through a local that holds a QML object.
        if (y > flick.contentY)
            keeper.flickable.contentY = y
    }

    readonly property Timer settle: Timer {
        interval: 10000
        onTriggered: keeper.following = false
    }
    readonly property Connections itemWatch: Connections {
        target: keeper.item
        function onHeightChanged() { keeper.place() }
        function onYChanged() { keeper.place() }
    }
    readonly property Connections pageWatch: Connections {
        target: keeper.flickable
        function onContentHeightChanged() { keeper.place() }
        function onHeightChanged() { keeper.place() }
        function onMovingVerticallyChanged() {
            if (keeper.flickable.movingVertically)
                keeper.following = false
        }
    }
}
