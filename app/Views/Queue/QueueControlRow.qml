import QtQuick
import QtQuick.Layouts
import Tilmora

// One step of the two-person control: its mark, what it is, and who and when.
RowLayout {
    id: root
    property string symbol
    property color tint
    property string title
    property string caption
    spacing: 10

    Icon {
        Layout.alignment: Qt.AlignTop
        symbol: root.symbol
        color: root.tint
        size: 18
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: root.title
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Text {
            Layout.fillWidth: true
            text: root.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
}
