import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A section's action: a symbol and a source text, in the brand colour.
ItemDelegate {
    id: root
    property string symbol
    property string label
    Layout.fillWidth: true
    padding: 4
    Accessible.name: Tr.t(label)
    contentItem: RowLayout {
        spacing: 8
        Icon { symbol: root.symbol; color: Theme.mora; size: 16 }
        Text {
            Layout.fillWidth: true
            text: Tr.t(root.label)
            textFormat: Text.PlainText
            font.pixelSize: Theme.body
            color: Theme.mora
        }
    }
}
