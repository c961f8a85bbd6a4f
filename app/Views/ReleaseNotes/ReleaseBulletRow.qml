import QtQuick
import QtQuick.Layouts
import Tilmora

// One item of a release: a check mark and the translated sentence.
RowLayout {
    id: root
    required property string text
    spacing: 12
    Icon {
        symbol: "checkmark.circle.fill"
        color: Theme.mora
        size: Theme.subheadline + 2
        Layout.alignment: Qt.AlignTop
    }
    Text {
        text: Tr.t(root.text)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.15
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
        Layout.fillWidth: true
    }
}
