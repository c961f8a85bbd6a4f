import QtQuick
import QtQuick.Layouts
import Tilmora

// A message inside a screen with optional buttons: `kind` is "info",
// "warning", "error" or "positive" (tint and symbol), `text` is shown as
// given (already user-facing), `title` optional. Buttons (AppButton) go
// inside and sit beside the text, or under it on a narrow screen.
// `closable` adds a close button that fires `closeRequested`.
Rectangle {
    id: root
    property string kind: "info"
    property string title
    property string text
    property bool closable: false
    // A symbol of the message's own in place of its kind's, and a quieter line under the text.
    property string customSymbol
    property string detail
    default property alias actions: actionRow.data
    signal closeRequested

    readonly property string tintName: kind === "error" ? "red" : kind === "warning" ? "amber" : kind === "positive" ? "mora" : "water"
    readonly property color tint: Theme.tints[tintName]
    readonly property string symbol: customSymbol !== "" ? customSymbol
                                   : kind === "error" ? "exclamationmark.triangle.fill"
                                   : kind === "warning" ? "exclamationmark.triangle.fill"
                                   : kind === "positive" ? "checkmark.circle.fill" : "info.circle"
    readonly property bool stacked: width < 520

    visible: text !== "" || title !== ""
    implicitWidth: grid.implicitWidth + 24
    implicitHeight: grid.implicitHeight + 20
    radius: Theme.controlRadius + 2
    color: Theme.faded(tint, Theme.dark ? 0.18 : 0.12)
    border.color: Theme.faded(tint, 0.45)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title !== "" ? title + ". " + text : text

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        columns: root.stacked ? 3 : 4
        columnSpacing: 10
        rowSpacing: 8

        Icon {
            Layout.row: 0
            Layout.column: 0
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            symbol: root.symbol
            color: Theme.tintTexts[root.tintName]
            size: Theme.iconSize
        }
        ColumnLayout {
            Layout.row: 0
            Layout.column: 1
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                visible: root.title !== ""
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                visible: root.text !== ""
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                visible: root.detail !== ""
                text: root.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
        }
        Row {
            id: actionRow
            visible: children.length > 0
            spacing: 8
            Layout.alignment: root.stacked ? Qt.AlignLeft : (Qt.AlignVCenter | Qt.AlignRight)
            Layout.row: root.stacked ? 1 : 0
            Layout.column: root.stacked ? 1 : 2
        }
        AppToolButton {
            visible: root.closable
            Layout.alignment: Qt.AlignTop
            Layout.row: 0
            Layout.column: root.stacked ? 2 : 3
            symbol: "xmark"
            iconColor: Theme.secondaryText
            iconSize: Theme.iconSize
            compact: true
            toolTip: Tr.t("Close")
            onClicked: root.closeRequested()
        }
    }
}
