import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The notes of one release after an update. It never closes itself: `done`
// tells the presenter.
Item {
    id: root
    // {version, date (formatted), items}
    required property var release
    signal done

    implicitHeight: 560

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
        radius: 16
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: Math.min(scroll.availableWidth - 48, 520)
                x: (scroll.availableWidth - width) / 2
                spacing: 24
                ColumnLayout {
                    spacing: 14
                    Layout.fillWidth: true
                    Layout.topMargin: 28
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 76
                        Rectangle { anchors.centerIn: parent; width: 76; height: 76; radius: 38; color: Theme.faded(Theme.mora, 0.10) }
                        Rectangle { anchors.centerIn: parent; width: 58; height: 58; radius: 29; color: Theme.faded(Theme.mora, 0.14) }
                        Icon { anchors.centerIn: parent; symbol: "sparkles"; color: Theme.mora; size: 26 }
                    }
                    Text {
                        text: Tr.t("What's new in Tilmora")
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.title2
                        font.weight: Font.Bold
                        color: Theme.slate
                        Layout.fillWidth: true
                    }
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: pill.implicitWidth + 20
                        implicitHeight: pill.implicitHeight + 8
                        radius: height / 2
                        color: Theme.faded(Theme.mora, 0.12)
                        Text {
                            id: pill
                            anchors.centerIn: parent
                            text: Tr.t("Version") + " " + (root.release.version || "") + " · " + (root.release.date || "")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            color: Theme.moraText
                        }
                    }
                }
                ColumnLayout {
                    spacing: 14
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    Layout.bottomMargin: 16
                    LayoutRepeater {
                        model: root.release.items || []
                        delegate: ReleaseBulletRow {
                            required property string modelData
                            text: modelData
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
        PrimaryButton {
            text: Tr.t("Got it")
            verticalPadding: 15
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 10
            Layout.bottomMargin: 20
            onClicked: root.done()
        }
    }
}
