import QtQuick
import QtQuick.Layouts
import Tilmora

// A note as its author wrote it and, beneath it once known, its translation.
ColumnLayout {
    id: root

    property string text
    property font font
    property color color
    // The translation's colour: a caption text colour, or one that reads on
    // the note's own background (the person's chat bubble).
    property color translationColor: Theme.secondaryText
    // Both lines' alignment within the note's width.
    property int horizontalAlignment: Text.AlignLeft
    readonly property string translated: Tr.translation(root.text)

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

    Text {
        Layout.fillWidth: true
        visible: root.translated.length > 0
        text: root.translated
        font.italic: true
        font.pixelSize: Theme.caption
        color: root.translationColor
        horizontalAlignment: root.horizontalAlignment
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
