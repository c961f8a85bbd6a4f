import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Finish harvests": the harvests of one farm, or of the farm scope, that are
// ready to be marked finished, each with "Finish".
Item {
    id: root
    // The farm whose harvests are listed; "" follows the app's farm scope.
    property string scopedPremisesId: ""

    FinishHarvestsViewModel {
        id: vm
        shown: root.visible
        scopedPremisesId: root.scopedPremisesId
    }
    Component.onCompleted: vm.load()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            PageHeader {
                title: "Finish harvests"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.rows
            spacing: 8
            readonly property real columnWidth: Math.min(width - 32, 760)
            ScrollBar.vertical: ScrollBar {}

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 14
                Item { implicitHeight: 2 }
                ErrorLine {
                    Layout.fillWidth: true
                    text: list.count > 0 ? vm.errorText : ""
                }
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Mark a harvest finished once it is fully dried, trimmed, cured, and packaged. This organizes the Metrc \"finish harvest\" entry — Tilmora never submits to Metrc.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                Text {
                    visible: list.count > 0
                    text: Tr.t("Ready to finish")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                    visible: list.count === 0
                    implicitHeight: 280
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading
                        variant: "compact"
                        markSize: 48
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText !== ""
                        symbol: "exclamationmark.triangle"
                        title: "Couldn't load harvests"
                        description: vm.errorText
                        actionText: "Retry"
                        onAction: vm.load()
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText === ""
                        symbol: "checkmark.seal"
                        title: "Nothing to finish"
                        description: Tr.t("Harvests appear here once a wet weight is recorded, or once they're packaged.")
                    }
                }
            }

            delegate: Rectangle {
                id: row
                required property string harvestId
                required property string batchName
                required property string statusLabel
                required property string farmName
                required property bool canFinish
                width: list.columnWidth
                x: (list.width - width) / 2
                implicitHeight: content.implicitHeight + 20
                radius: Theme.radius
                color: Theme.card
                RowLayout {
                    id: content
                    anchors.fill: parent
                    anchors.margins: 10
                    anchors.leftMargin: 12
                    spacing: 12
                    IconBubble { symbol: "scalemass.fill"; tint: Theme.amber; size: 40 }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: row.batchName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        RowLayout {
                            spacing: 8
                            StatusChip {
                                text: row.statusLabel
                                color: Theme.moraLight
                                foreground: Theme.moraDark
                            }
                            Text {
                                visible: row.farmName !== ""
                                text: row.farmName
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                    AppButton {
                        visible: row.canFinish
                        text: Tr.t("Finish")
                        role: "default"
                        onClicked: {
                            finishSheet.harvestId = row.harvestId
                            finishSheet.batchName = row.batchName
                            finishSheet.open()
                        }
                    }
                }
            }
            footer: Item { implicitHeight: 24 }
        }
    }

    HarvestFinishSheet {
        id: finishSheet
        onFinished: vm.load()
    }
}
