import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One row of the space page's counts and details: a count ("stat"), a label
// and value ("info"), the tag range ("tags") or a row of chips ("chips").
// Texts arrive translated from the screen model.
Item {
    id: root
    required property var row
    readonly property string kind: row.kind || "info"
    implicitHeight: loader.implicitHeight + 4

    Loader {
        id: loader
        width: root.width
        y: 2
        sourceComponent: root.kind === "chips" ? chipsRow : (root.kind === "tags" ? tagsRow : valueRow)
    }

    Component {
        id: valueRow
        RowLayout {
            spacing: 8
            Icon {
                visible: root.kind === "stat"
                symbol: root.row.symbol || ""
                color: Theme.secondaryText
                size: Theme.subheadline + 2
            }
            Text {
                Layout.fillWidth: true
                text: root.row.label || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
            }
            Text {
                text: root.row.value || ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                font.bold: root.kind === "stat"
                color: root.kind === "stat" ? Theme.moraText : Theme.text
            }
        }
    }
    Component {
        id: tagsRow
        ColumnLayout {
            spacing: 4
            RowLayout {
                spacing: 8
                Icon { symbol: "tag"; color: Theme.secondaryText; size: Theme.subheadline + 2 }
                Text {
                    text: root.row.label || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondaryText
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.row.value || ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                font.pixelSize: Theme.footnote
                font.family: "monospace"
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
    }
    Component {
        id: chipsRow
        Flickable {
            implicitHeight: chips.implicitHeight
            contentWidth: chips.implicitWidth
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            Row {
                id: chips
                spacing: 6
                Repeater {
                    model: root.row.chips || []
                    delegate: StatusChip {
                        required property string modelData
                        text: modelData
                        color: Theme.moraLight
                        foreground: Theme.moraDark
                    }
                }
            }
        }
    }
}
