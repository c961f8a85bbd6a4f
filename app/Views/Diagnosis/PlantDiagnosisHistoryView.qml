pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Past plant checks of the organization (or of one plant or farm), newest
// first, with a severity filter; a row opens the whole result.
Item {
    id: root
    property string plantId
    property string premisesId

    PlantDiagnosisHistoryViewModel {
        id: vm
        shown: root.visible
        plantId: root.plantId
        premisesId: root.premisesId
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
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            PageHeader {
                Layout.fillWidth: true
                title: "Diagnosis history"
                page: root
            }
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            AppToolButton {
                id: filterButton
                symbol: vm.severityFilter === "" ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill"
                toolTip: Tr.t("Severity")
                onClicked: filterMenu.openUnder(filterButton, 0)
            }
            AppMenu {
                id: filterMenu
                AppMenuSection { text: Tr.t("Severity") }
                Instantiator {
                    model: vm.severityOptions
                    delegate: AppMenuItem {
                        required property var modelData
                        text: Tr.t(modelData.label)
                        checked: vm.severityFilter === modelData.value
                        onTriggered: vm.severityFilter = modelData.value
                    }
                    onObjectAdded: function(index, object) { filterMenu.insertItem(index + 1, object) }
                    onObjectRemoved: function(index, object) { filterMenu.removeItem(object) }
                }
            }
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: Math.min(scroll.availableWidth - 40, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 12
                Item { implicitHeight: 4 }
                Text {
                    visible: vm.error !== "" && vm.recordCount > 0
                    Layout.fillWidth: true
                    text: vm.error
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.redText
                    wrapMode: Text.Wrap
                }
                ColumnLayout {
                    visible: vm.error !== "" && vm.recordCount === 0 && !vm.loading
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: vm.error
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.redText
                        wrapMode: Text.Wrap
                    }
                    AppButton { role: "secondary"; text: Tr.t("Retry"); onClicked: vm.load() }
                }
                ColumnLayout {
                    visible: vm.error === "" && vm.recordCount === 0 && !vm.loading
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                    spacing: 8
                    Icon { Layout.alignment: Qt.AlignHCenter; symbol: "cross.case"; color: Theme.secondaryText; size: 40 }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("No diagnoses yet")
                        font.pixelSize: Theme.title3
                        font.bold: true
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("Run a photo diagnosis and the results will be kept here.")
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
                ColumnLayout {
                    visible: vm.recordCount > 0 && vm.visibleRecords.length === 0 && !vm.loading
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                    spacing: 12
                    Icon { Layout.alignment: Qt.AlignHCenter; symbol: "line.3.horizontal.decrease.circle"; color: Theme.secondaryText; size: 40 }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("No matching diagnoses")
                        font.pixelSize: Theme.title3
                        font.bold: true
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("Try a different severity filter.")
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        role: "flat"
                        text: Tr.t("Clear filter")
                        onClicked: vm.severityFilter = ""
                    }
                }
                ListCard {
                    visible: vm.visibleRecords.length > 0
                    Layout.fillWidth: true
                    LayoutRepeater {
                        model: vm.visibleRecords
                        delegate: ListRow {
                            id: historyRow
                            required property var modelData
                            Layout.fillWidth: true
                            Accessible.name: [modelData.chip, modelData.date, modelData.detail]
                                .filter((part) => part !== "").join(", ")
                            onClicked: Router.push("PlantDiagnosisResultView", { record: modelData.row })
                            // The severity (or the status) as a coloured chip beside the date, the detail below.
                            contentItem: RowLayout {
                                spacing: 12
                                IconBubble {
                                    symbol: historyRow.modelData.symbol
                                    tint: Theme.tints[historyRow.modelData.tint]
                                    size: 38
                                }
                                // Centred on the bubble: a row without a detail line has
                                // its chip and date level with the bubble's middle.
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignVCenter
                                    spacing: 3
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 8
                                        StatusChip {
                                            objectName: "diagnosisChip"
                                            text: historyRow.modelData.chip
                                            color: historyRow.modelData.severityChip
                                                   ? Theme.faded(Theme.tints[historyRow.modelData.tint], 0.15)
                                                   : Theme.warmNeutral
                                            foreground: historyRow.modelData.severityChip
                                                        ? Theme.tints[historyRow.modelData.tint] : Theme.text
                                        }
                                        Text {
                                            visible: historyRow.modelData.date !== ""
                                            text: historyRow.modelData.date
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.caption2
                                            color: Theme.faded(Theme.text, 0.45)
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        visible: historyRow.modelData.detail !== ""
                                        text: historyRow.modelData.detail
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.pixelSize: Theme.caption
                                        color: historyRow.modelData.detailIsError ? Theme.redText
                                                                                  : Theme.faded(Theme.text, 0.65)
                                    }
                                }
                                Icon {
                                    objectName: "diagnosisChevron"
                                    symbol: "chevron.right"
                                    color: Theme.secondaryText
                                    size: Theme.caption
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 24 }
            }
        }
    }
    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }
}
