import QtQuick
import QtQuick.Layouts
import Tilmora

// One count of the tag inventory: the number over its label (a source text),
// on a card whose border carries the tint.
Rectangle {
    id: root
    property string title
    property int value
    property color tint: Theme.mora

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Theme.card
    border.width: 1
    border.color: Theme.faded(root.tint, 0.12)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 4
        Text {
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: Theme.display
            font.bold: true
            color: Theme.text
        }
        Text {
            Layout.fillWidth: true
            text: Tr.t(root.title)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            color: Theme.secondaryText
        }
    }
}
