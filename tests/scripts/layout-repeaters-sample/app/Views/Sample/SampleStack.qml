import QtQuick
import QtQuick.Layouts

// A component whose root is a layout: what it is given becomes the layout's rows.
ColumnLayout {
    spacing: 4
}
