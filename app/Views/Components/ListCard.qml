import QtQuick
import QtQuick.Layouts
import Tilmora

// A rounded card holding ListRows one under the other. The card draws the
// corners and the rows draw their separators, so nothing is clipped to a
// square box.
Rectangle {
    id: root
    default property alias rows: column.data
    implicitHeight: column.implicitHeight + 8
    implicitWidth: column.implicitWidth
    radius: Theme.radius + 6
    color: Theme.card
    ColumnLayout {
        id: column
        y: 4
        width: root.width
        spacing: 0
    }
}
