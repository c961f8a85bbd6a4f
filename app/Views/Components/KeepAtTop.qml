import QtQuick

// Keeps a list at its top while what stands above its rows (its header: tabs,
// filters, banners arriving after the rows) grows or shrinks, until the person
// scrolls it; from then on the list stays where they put it. Declare it inside
// the list: `KeepAtTop { list: list }`.
QtObject {
    id: keeper
    property Flickable list
    property bool atTop: true
    property real lastOrigin: 0

    readonly property real top: list ? list.originY - list.topMargin : 0

    readonly property Connections watcher: Connections {
        target: keeper.list
        function onContentYChanged() {
            // A move of the origin is the header changing, not the person scrolling.
            if (keeper.list.originY === keeper.lastOrigin)
                keeper.atTop = keeper.list.contentY <= keeper.top + 1
        }
        function onOriginYChanged() {
            keeper.lastOrigin = keeper.list.originY
            if (keeper.atTop)
                keeper.list.contentY = keeper.top
        }
    }
}
