import QtQuick
import QtQuick.Layouts
import Tilmora

// One count in the list: status, progress or discrepancies, and when it started.
PressableCard {
    id: root
    property var session: ({})
    radius: 18
    Accessible.name: root.session.title || ""

    contentItem: Rectangle {
        radius: 18
        color: Theme.card
        border.color: Theme.faded(Theme.warmNeutral, 0.6)
        implicitHeight: row.implicitHeight + 28
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            IconBubble {
                symbol: root.session.completed ? "checkmark.seal.fill" : "list.clipboard.fill"
                tint: root.session.completed ? Theme.mora : Theme.amber
                size: 42
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: root.session.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    StatusChip {
                        text: Tr.t(Format.chipLabel(root.session.status || ""))
                        color: root.session.completed ? Theme.moraLight : Theme.faded(Theme.amber, 0.25)
                        foreground: root.session.completed ? Theme.moraDark : Theme.text
                    }
                    Text {
                        visible: (root.session.progress || "") !== ""
                        text: root.session.progress || ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                    Row {
                        visible: (root.session.discrepancyText || "") !== ""
                        spacing: 4
                        Icon {
                            visible: root.session.couldNotCheck === true
                            symbol: "wifi.exclamationmark"
                            color: Theme.amberText
                            size: 14
                        }
                        Text {
                            text: root.session.discrepancyText || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: Theme.tintTexts[root.session.discrepancyTone || "mora"]
                        }
                    }
                }
                Text {
                    text: root.session.startedText || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
            }
            Icon {
                symbol: "chevron.right"
                color: Theme.secondaryText
                size: 14
            }
        }
    }
}
