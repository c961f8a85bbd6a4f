import QtQuick
import QtQuick.Layouts
import Tilmora

// A small caption above one value of a discrepancy.
ColumnLayout {
    id: root
    property string caption
    property string value
    property color valueColor: Theme.text
    property bool bold: false
    spacing: 2
    Text {
        text: root.caption
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }
    Text {
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline
        font.weight: root.bold ? Font.Bold : Font.DemiBold
        color: root.valueColor
    }
}
