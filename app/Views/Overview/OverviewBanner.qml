import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One attention card of the dashboard: a tinted card with a symbol, a title and
// a subtitle; the checklist card shows today's progress instead.
PressableCard {
    id: root
    // {tint, symbol, title, subtitle, checklist, done, total}
    property var banner: ({})
    readonly property color tint: Theme.tints[banner.tint !== undefined ? banner.tint : "mora"]
    readonly property bool checklist: banner.checklist === true

    radius: 18
    Accessible.name: banner.title !== undefined ? banner.title : ""
    contentItem: Rectangle {
        implicitHeight: row.implicitHeight + 28
        implicitWidth: row.implicitWidth + 28
        radius: 18
        color: Theme.faded(root.tint, Theme.dark ? 0.16 : 0.09)
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 14
            spacing: 14
            IconBubble {
                symbol: root.banner.symbol !== undefined ? root.banner.symbol : ""
                tint: root.tint
                size: 42
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: root.checklist ? 6 : 2
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: root.banner.title !== undefined ? root.banner.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.slate
                    }
                    Text {
                        visible: root.checklist
                        text: root.banner.subtitle !== undefined ? root.banner.subtitle : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        font.bold: true
                        color: root.banner.done === root.banner.total ? Theme.moraText : Theme.text
                    }
                }
                Text {
                    visible: !root.checklist
                    Layout.fillWidth: true
                    text: root.banner.subtitle !== undefined ? root.banner.subtitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                AppProgressBar {
                    visible: root.checklist
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(1, root.banner.total !== undefined ? root.banner.total : 1)
                    value: root.banner.done !== undefined ? root.banner.done : 0
                    color: root.tint
                }
            }
            Icon {
                symbol: "chevron.right"
                color: Theme.secondaryText
                size: Theme.footnote
            }
        }
    }
}
