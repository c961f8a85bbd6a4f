import QtQuick
import QtQuick.Layouts
import Tilmora

// The newest open restock request: what is open, a reminder for whoever handles
// tag orders (once per cooldown) and the way to the farm's tasks.
Rectangle {
    id: root
    property string headline
    property string subtitle
    property bool ready: true
    property bool nudging: false
    // Whether the person may remind anyone on this farm (the screen model's answer).
    property bool canNudge: false
    signal nudgeClicked
    signal viewClicked

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.card
    border.width: 1
    border.color: Theme.faded(Theme.amber, 0.4)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            IconBubble {
                Layout.alignment: Qt.AlignTop
                symbol: "tag.circle.fill"
                tint: Theme.amber
                size: 40
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    text: Tr.t("Open tag request").toUpperCase()
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.amberText
                }
                Text {
                    Layout.fillWidth: true
                    text: root.headline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Text {
                    visible: root.subtitle !== ""
                    Layout.fillWidth: true
                    text: root.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: root.canNudge
                text: root.ready ? Tr.t("Nudge") : Tr.t("Reminded")
                symbol: "bell.badge.fill"
                role: root.ready ? "default" : "secondary"
                busy: root.nudging
                enabled: !root.nudging && root.ready
                onClicked: root.nudgeClicked()
            }
            AppButton {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: Tr.t("View tasks")
                enabled: !root.nudging
                onClicked: root.viewClicked()
            }
        }
    }
}
