import QtQuick
import QtQuick.Layouts
import Tilmora

// The one line that shows a failure in place (already user-facing text).
RowLayout {
    id: root
    property string text
    property color color: Theme.redText
    property string symbol: "exclamationmark.triangle.fill"
    // Centred under a centred column (the PIN screens), the symbol beside the words.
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
    Item {
        visible: root.centred
        Layout.fillWidth: true
    }
    Icon {
        id: icon
        symbol: root.symbol
        color: root.color
        size: Theme.footnote + 2
        Layout.alignment: Qt.AlignTop
    }
    Text {
        // Centred: as wide as its words at most (the spacers take the rest), wrapping
        // when the line is narrower; the layout gives the width, nothing reads it back.
        Layout.fillWidth: true
        Layout.maximumWidth: root.centred ? implicitWidth : Infinity
        horizontalAlignment: root.centred ? Text.AlignHCenter : Text.AlignLeft
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        font.weight: Font.Medium
        color: root.color
    }
    Item {
        visible: root.centred
        Layout.fillWidth: true
    }
}
