import QtQuick
import QtQuick.Layouts
import Tilmora

// A note as its author wrote it. What a person typed is shown as typed in
// every language: it is never sent to the machine translator.
ColumnLayout {
    id: root

    property string text
    property font font
    property color color
    // The alignment within the note's width.
    property int horizontalAlignment: Text.AlignLeft

    spacing: 3

    Text {
        Layout.fillWidth: true
        text: root.text
        font: root.font
        color: root.color
        horizontalAlignment: root.horizontalAlignment
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
