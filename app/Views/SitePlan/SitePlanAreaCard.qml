import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The selected area of the published plan: its type, the area it lies in, its
// live count and open Metrc entries; a linked space opens its page.
PressableCard {
    id: root
    property var card: ({})
    readonly property bool linked: (root.card.locationId || "") !== ""
    signal opened(string locationId)

    radius: 18
    enabled: root.linked
    hoverWash: root.linked
    implicitHeight: content.implicitHeight + 28
    onClicked: root.opened(root.card.locationId)

    function tint(name) {
        return Theme.tints[name] !== undefined ? Theme.tints[name] : Theme.mora
    }

    contentItem: Rectangle {
        radius: 18
        color: Theme.card
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 14
            spacing: 14
            IconBubble {
                symbol: root.card.symbol || "square"
                tint: root.tint(root.card.tint || "mora")
                size: 44
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: root.card.name || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: Tr.t(root.card.typeLabel || "") + ((root.card.parentName || "") !== ""
                          ? " · " + Tr.format("inside {0}", [root.card.parentName]) : "")
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            ColumnLayout {
                visible: (root.card.figureWord || "") !== ""
                spacing: 1
                Label {
                    Layout.alignment: Qt.AlignRight
                    text: root.card.figure !== undefined ? String(root.card.figure) : "0"
                    font.pixelSize: Theme.title3
                    font.bold: true
                    color: Theme.tintTexts[root.card.figureTint || "mora"]
                }
                Label {
                    Layout.alignment: Qt.AlignRight
                    text: Tr.t(root.card.figureWord || "plants")
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
            }
            StatusChip {
                visible: (root.card.metrc || 0) > 0
                text: Tr.format("{0} Metrc", [root.card.metrc || 0])
                foreground: Theme.amberText
            }
            Icon {
                visible: root.linked
                symbol: "chevron.right"
                color: Theme.secondaryText
            }
        }
    }
}
