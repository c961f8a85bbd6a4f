import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Every release the app ships notes for, as the file orders them.
Item {
    id: root

    ReleaseHistoryViewModel { id: model }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        PageHeader {
            title: "What's New"
            page: root
            Layout.fillWidth: true
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 18
            model: model.releases
            delegate: ColumnLayout {
                id: release
                required property var modelData
                width: ListView.view.width
                spacing: 8
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Text {
                        text: Tr.t("Version") + " " + release.modelData.version
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.Bold
                        color: Theme.slate
                    }
                    Rectangle {
                        visible: release.modelData.installed
                        implicitWidth: chip.implicitWidth + 14
                        implicitHeight: chip.implicitHeight + 4
                        radius: height / 2
                        color: Theme.faded(Theme.mora, 0.14)
                        Text {
                            id: chip
                            anchors.centerIn: parent
                            text: Tr.t("Installed")
                            font.pixelSize: Theme.caption2
                            font.weight: Font.DemiBold
                            color: Theme.moraText
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: release.modelData.date
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: items.implicitHeight + 20
                    radius: Theme.radius
                    color: Theme.card
                    ColumnLayout {
                        id: items
                        anchors.fill: parent
                        anchors.margins: 10
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 4
                        LayoutRepeater {
                            model: release.modelData.items
                            delegate: ReleaseBulletRow {
                                required property string modelData
                                text: modelData
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                Layout.bottomMargin: 2
                            }
                        }
                    }
                }
            }
        }
    }
}
