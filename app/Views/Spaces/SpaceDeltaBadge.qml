import QtQuick
import QtQuick.Layouts
import Tilmora

// The change of a tank reading since the one before it; nothing when empty.
RowLayout {
    id: root
    property string text
    property bool rise: false
    visible: text !== ""
    spacing: 3
    Icon {
        symbol: root.rise ? "arrow.up.right" : "arrow.down.right"
        color: root.rise ? Theme.waterText : Theme.secondaryText
        size: Theme.caption2 + 1
    }
    Text {
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        color: root.rise ? Theme.waterText : Theme.secondaryText
    }
}
