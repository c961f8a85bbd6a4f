import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One notice of the inbox: icon, title (bold while unread, with the dot),
// body, relative time, and the button that marks it read or unread. The row
// opens the notice; while its read mark is written the inbox ignores a tap on
// it (busy), but the mark button stays usable.
T.AbstractButton {
    id: row
    required property int index
    required property string noticeId
    required property string title
    required property string body
    required property bool unread
    required property string timeText
    required property string symbol
    required property string tint
    property bool last: false
    property bool busy: false
    signal opened
    signal marked(bool read)

    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    padding: 12
    topPadding: 10
    bottomPadding: 10
    Accessible.name: row.title
    opacity: row.busy ? 0.6 : 1
    onClicked: row.opened()
    Keys.onReturnPressed: row.opened()
    Keys.onEnterPressed: row.opened()
    background: CardRowBackground {
        first: row.index === 0
        last: row.last
    }
    contentItem: RowLayout {
        spacing: 12
        IconBubble {
            Layout.alignment: Qt.AlignTop
            symbol: row.symbol
            tint: Theme.tints[row.tint]
            size: 38
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadline
                    font.weight: row.unread ? Font.DemiBold : Font.Normal
                    color: Theme.text
                }
                Rectangle {
                    visible: row.unread
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.mora
                }
            }
            Text {
                Layout.fillWidth: true
                visible: row.body !== ""
                text: row.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                text: row.timeText
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
        }
        AppToolButton {
            Layout.alignment: Qt.AlignVCenter
            symbol: row.unread ? "envelope.open" : "envelope.badge"
            toolTip: row.unread ? Tr.t("Read") : Tr.t("Unread")
            onClicked: row.marked(row.unread)
        }
    }
}
