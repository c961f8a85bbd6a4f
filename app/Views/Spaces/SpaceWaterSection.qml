import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The tank's newest level with its alert, and the readings before it.
ColumnLayout {
    id: root
    // The page's model; a blank one when the section stands alone.
    property SpaceDetailViewModel model: SpaceDetailViewModel {}
    signal recordRequested
    spacing: 18

    readonly property var alert: model.waterAlert
    readonly property var newest: model.newestReading
    readonly property bool canRecord: model.canRecordWater

    FormSection {
        header: "Water level"
        footer: root.model.waterFooter

        PressableCard {
            id: alertCard
            visible: root.alert.title !== undefined
            Layout.fillWidth: true
            enabled: root.canRecord
            radius: Theme.controlRadius
            Accessible.name: root.alert.title || ""
            contentItem: Rectangle {
                implicitHeight: alertRow.implicitHeight + 12
                radius: alertCard.radius
                color: Theme.faded(Theme.tints[root.alert.tint || "amber"], 0.10)
            RowLayout {
                id: alertRow
                anchors.fill: parent
                anchors.margins: 6
                spacing: 12
                IconBubble {
                    symbol: root.alert.symbol || ""
                    tint: Theme.tints[root.alert.tint || "amber"]
                    size: 38
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: root.alert.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.alert.subtitle || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
            }
            onClicked: root.recordRequested()
        }

        Text {
            visible: root.newest.when === undefined
            text: Tr.t("No water level recorded yet.")
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
        }

        ColumnLayout {
            visible: root.newest.when !== undefined
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            Rectangle {
                id: track
                visible: root.newest.fill !== undefined
                Layout.fillWidth: true
                implicitHeight: 14
                radius: 7
                color: Theme.faded(Theme.warmNeutral, 0.5)
                Rectangle {
                    height: parent.height
                    radius: 7
                    width: Math.max(8, track.width * (root.newest.fill || 0))
                    color: Theme.tints[root.newest.fillTint || "water"]
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    visible: root.newest.percentText !== undefined
                    text: root.newest.percentText || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.title3
                    font.bold: true
                    color: Theme.waterText
                    Layout.alignment: Qt.AlignBaseline
                }
                Text {
                    visible: root.newest.gallonsText !== undefined
                    text: root.newest.gallonsText || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignBaseline
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: root.newest.when || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            SpaceDeltaBadge {
                text: root.newest.deltaText || ""
                rise: root.newest.deltaRise === true
            }
        }

        AppButton {
            visible: root.canRecord
            role: "flat"
            symbol: "drop.fill"
            text: Tr.t("Record water level")
            leftPadding: 4
            Layout.alignment: Qt.AlignLeft
            onClicked: root.recordRequested()
        }
    }

    FormSection {
        visible: root.model.readingHistory.length > 0
        header: "History"
        LayoutRepeater {
            model: root.model.readingHistory
            delegate: RowLayout {
                id: historyRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    spacing: 1
                    Text {
                        text: historyRow.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.Medium
                        color: Theme.text
                    }
                    SpaceDeltaBadge {
                        text: historyRow.modelData.deltaText || ""
                        rise: historyRow.modelData.deltaRise === true
                    }
                    TranslatedNote {
                        visible: historyRow.modelData.notes !== ""
                        Layout.fillWidth: true
                        text: historyRow.modelData.notes
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: historyRow.modelData.when
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
    }
}
