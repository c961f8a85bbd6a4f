import QtQuick
import QtQuick.Layouts
import Tilmora

// Rows stacked 1 point apart inside one rounded card; the canvas shows through
// the gaps as separators.
Rectangle {
    id: root
    default property alias rows: column.data
    implicitHeight: column.implicitHeight
    radius: 20
    color: "transparent"
    clip: true
    ColumnLayout {
        id: column
        width: root.width
        spacing: 1
    }
}
