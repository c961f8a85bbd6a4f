import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The scrolling body of a sheet: its rows in one column with a margin all
// round, the bottom margin part of what scrolls, so the last row is never cut
// off. An ErrorLine inside scrolls itself into view when a failure shows.
ScrollView {
    id: root
    default property alias rows: column.data
    property real inset: 16
    // The tallest the body asks to be before it scrolls.
    // Number is JavaScript's; qmllint 6.4 takes it for a method.
    property real maximumHeight: Number.POSITIVE_INFINITY // qmllint disable type

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.preferredHeight: Math.min(column.implicitHeight + 2 * inset, maximumHeight)
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 2 * inset
    clip: true
    spacing: 16

    ColumnLayout {
        id: column
        x: root.inset
        y: root.inset
        width: root.availableWidth - 2 * root.inset
        spacing: root.spacing
    }

    // Scrolls just far enough that `item`, a row of the body, shows whole.
    function revealItem(item) {
        const flick = root.contentItem
        // The body is a Flickable whenever contentY is there; the check keeps a plain item harmless.
        if (!item || !flick || flick.contentY === undefined) // qmllint disable type
            return
        const top = item.mapToItem(column, 0, 0).y + column.y - root.inset
        const bottom = top + item.height + 2 * root.inset
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(bottom - flick.height, flick.contentHeight - flick.height))
        else if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
    }
}
