import QtQuick
import QtQuick.Layouts
import Tilmora

// A note as its author wrote it and, beneath it once known, its translation.
ColumnLayout {
    id: root

    property string text
    property font font
    property color color
    readonly property string translated: Tr.translation(root.text)

    spacing: 3

    Text {
        Layout.fillWidth: true
        text: root.text
        font: root.font
        color: root.color
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        visible: root.translated.length > 0
        text: root.translated
        font.italic: true
        font.pixelSize: Theme.caption
        color: Theme.slate
        opacity: 0.55
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
