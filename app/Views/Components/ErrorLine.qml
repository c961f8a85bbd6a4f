import QtQuick
import QtQuick.Layouts
import Tilmora

// The one line that shows a failure in place (already user-facing text).
RowLayout {
    id: root
    property string text
    property color color: Theme.redText
    property string symbol: "exclamationmark.triangle.fill"
    // Centred under a centred column (the PIN screens): the words alone, wrapping
    // only where the column ends.
    property bool centred: false

    visible: text !== ""
    spacing: 6

    // A failure that appears below the fold of a sheet scrolls into view once
    // the form has made room for it.
    onTextChanged: if (text !== "") reveal.restart()
    Timer {
        id: reveal
        interval: 30
        onTriggered: {
            for (let p = root.parent; p; p = p.parent) {
                if (typeof p.revealItem === "function") {
                    p.revealItem(root)
                    return
                }
            }
        }
    }
    Icon {
        id: icon
        visible: !root.centred
        symbol: root.symbol
        color: root.color
        size: Theme.footnote + 2
        Layout.alignment: Qt.AlignTop
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: root.centred ? Text.AlignHCenter : Text.AlignLeft
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        font.weight: Font.Medium
        color: root.color
    }
}
