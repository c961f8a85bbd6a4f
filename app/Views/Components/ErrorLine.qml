import QtQuick
import QtQuick.Layouts
import Tilmora

// The one line that shows a failure in place (already user-facing text).
RowLayout {
    id: root
    property string text
    property color color: Theme.redText
    property string symbol: "exclamationmark.triangle.fill"

    visible: text !== ""
    spacing: 6
    Icon {
        symbol: root.symbol
        color: root.color
        size: Theme.footnote + 2
        Layout.alignment: Qt.AlignTop
    }
    Text {
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        font.weight: Font.Medium
        color: root.color
    }
}
