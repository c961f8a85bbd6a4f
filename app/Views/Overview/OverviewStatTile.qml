import QtQuick
import QtQuick.Layouts
import Tilmora

// One number of the dashboard's grid. A tile with a target is a button and
// shows a chevron; one without does not react to clicks. While `redacted`
// (the first load) it shows placeholder bars instead of its number.
PressableCard {
    id: root
    // {title, value, symbol, tint, target}
    property var tile: ({})
    property bool redacted: false
    readonly property bool actionable: tile.target !== undefined && tile.target !== ""

    enabled: actionable && !redacted
    radius: 20
    Accessible.name: tile.title !== undefined ? tile.title : ""
    contentItem: Rectangle {
        implicitHeight: column.implicitHeight + 32
        implicitWidth: Math.round(Theme.body * 11)
        radius: 20
        color: Theme.card
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                IconBubble {
                    symbol: root.redacted ? "" : (root.tile.symbol !== undefined ? root.tile.symbol : "")
                    tint: root.redacted ? Theme.secondaryText
                                        : Theme.tints[root.tile.tint !== undefined ? root.tile.tint : "mora"]
                    size: 36
                }
                Item { Layout.fillWidth: true }
                Icon {
                    visible: root.actionable && !root.redacted
                    symbol: "chevron.right"
                    color: Theme.secondaryText
                    size: Theme.caption
                }
            }
            ColumnLayout {
                spacing: 2
                Text {
                    // The placeholder keeps the width of a few digits.
                    text: root.redacted ? "000" : (root.tile.value !== undefined ? String(root.tile.value) : "0")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.display
                    font.bold: true
                    color: root.redacted ? "transparent" : Theme.slate
                    Redacted { active: root.redacted }
                }
                Text {
                    Layout.fillWidth: true
                    text: root.tile.title !== undefined ? root.tile.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: root.redacted ? "transparent" : Theme.secondaryText
                    Redacted { active: root.redacted }
                }
            }
        }
    }
}
