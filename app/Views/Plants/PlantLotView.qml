import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One plant lot: its count, stage, cultivar, tags, space and date, the lot
// actions the permissions allow, and its plants paged by tag. Its rules live in
// PlantLotViewModel; the sheets report back through sheetFinished.
Item {
    id: root
    required property var batch
    property string locationName
    property string cultivarName
    // The space the lot is in now: a lot moved as a whole names its new space.
    readonly property string spaceName: vm.spaceName !== "" ? vm.spaceName : locationName

    readonly property bool canHarvest: vm.canHarvest
    readonly property bool canUpdate: vm.canUpdate

    PlantLotViewModel {
        id: vm
        batch: root.batch
        shown: root.visible
        onAssignTagsReady: function(ids) {
            sheets.open("BulkAssignTagsSheet", vm.sheetArguments("assignTags", ids), "assignTags")
        }
    }
    // The farm's spaces are read with the tags, after the page shows: the
    // harvest sheets follow them.
    function openHarvest(name, kind) {
        const args = vm.sheetArguments(kind)
        args.locations = () => vm.locationList
        sheets.open(name, args, kind)
    }
    RoutedSheet {
        id: sheets
        onCompleted: function(kind, args) { vm.sheetFinished(kind, args) }
        onRefused: function(kind) { vm.sheetRefused(kind) }
    }

    Component.onCompleted: vm.reload()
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

        PageHeader {
            title: vm.title
            translateTitle: false
            page: root
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.tags
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            // Header, rows and footer share one centred column.
            readonly property real columnWidth: Math.min(width - 32, 760)
            readonly property real columnX: (width - columnWidth) / 2

            header: ColumnLayout {
                x: list.columnX
                width: list.columnWidth
                spacing: 14

                Item { implicitHeight: 2 }
                ErrorLine { text: vm.errorText; Layout.fillWidth: true }
                ErrorLine {
                    objectName: "lotChangeLine"
                    text: vm.changeLine
                    color: Theme.amberText
                    Layout.fillWidth: true
                }
                ErrorLine {
                    text: vm.flash
                    color: Theme.moraText
                    symbol: "checkmark.circle.fill"
                    Layout.fillWidth: true
                }

                // Identity
                FormSection {
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Text {
                                text: vm.countLine
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.title3
                                font.bold: true
                                color: Theme.text
                            }
                            StatusChip { text: Tr.t(vm.stage) }
                            Item { Layout.fillWidth: true }
                        }
                        Text {
                            visible: root.cultivarName !== ""
                            text: root.cultivarName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                            Layout.fillWidth: true
                        }
                        Flow {
                            visible: vm.tagLabel !== ""
                            spacing: 6
                            Layout.fillWidth: true
                            Text {
                                text: vm.tagLabel
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                font.weight: Font.DemiBold
                                font.family: "monospace"
                                color: Theme.text
                            }
                            UntaggedBatchLabel {
                                visible: vm.untaggedCount >= 1
                                chipStyle: true
                                text: vm.untaggedCount + " " + Tr.t("untagged")
                            }
                        }
                        UntaggedBatchLabel {
                            visible: vm.tagLabel === ""
                            text: Tr.t("Untagged")
                            fontSize: Theme.footnote
                            foreground: Theme.text
                        }
                        RowLayout {
                            visible: root.spaceName !== ""
                            spacing: 5
                            Layout.fillWidth: true
                            Icon { symbol: "mappin.and.ellipse"; color: Theme.secondaryText; size: Theme.caption }
                            Text {
                                text: root.spaceName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                                Layout.fillWidth: true
                            }
                        }
                        RowLayout {
                            visible: vm.dateLine.text !== undefined
                            spacing: 5
                            Layout.fillWidth: true
                            readonly property color tone: vm.dateLine.tone === "amber" ? Theme.amberText : Theme.secondaryText
                            Icon { symbol: vm.dateLine.symbol || "leaf"; color: parent.tone; size: Theme.caption }
                            Text {
                                text: vm.dateLine.text || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: parent.tone
                                Layout.fillWidth: true
                            }
                        }
                    }
                }

                // Actions
                FormSection {
                    visible: root.canHarvest || root.canUpdate
                    header: "Actions"
                    LotActionButton {
                        visible: root.canHarvest
                        symbol: "scalemass"
                        text: Tr.t("Harvest entire lot")
                        enabled: vm.plantCount > 0
                        onClicked: root.openHarvest("HarvestLotSheet", "harvest")
                    }
                    LotActionButton {
                        visible: root.canHarvest
                        symbol: "scissors"
                        text: Tr.t("Harvest partial…")
                        enabled: vm.plantCount >= 2
                        onClicked: root.openHarvest("HarvestLotTagsSheet", "harvestTags")
                    }
                    LotActionButton {
                        visible: root.canUpdate && vm.untaggedCount >= 1
                        symbol: "tag"
                        text: Tr.t("Assign tags…")
                        enabled: !vm.resolvingAssignTags
                        working: vm.resolvingAssignTags
                        onClicked: vm.assignTags()
                    }
                    LotActionButton {
                        visible: root.canUpdate
                        symbol: "arrow.triangle.branch"
                        text: Tr.t("Move / split…")
                        enabled: vm.splitDestinations.length > 0
                        onClicked: sheets.open("SplitLotSheet", vm.sheetArguments("split"), "split")
                    }
                    LotActionButton {
                        visible: root.canUpdate
                        symbol: "arrow.up.forward.circle"
                        text: Tr.t("Change stage…")
                        enabled: vm.plantCount > 0
                        onClicked: sheets.open("PlantStatusSheet", vm.sheetArguments("stage"), "stage")
                    }
                    LotActionButton {
                        visible: root.canUpdate
                        symbol: "xmark.circle"
                        text: Tr.t("Destroy / kill out…")
                        destructive: true
                        enabled: vm.plantCount > 0
                        onClicked: sheets.open("PlantStatusSheet", vm.sheetArguments("destroy"), "destroy")
                    }
                }

                // Tags header
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: -8
                    Text {
                        text: Tr.t("Tags")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: vm.tagsHeaderCount !== ""
                        text: vm.tagsHeaderCount
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Item { implicitHeight: 2 }
            }

            delegate: LotTagRow {
                x: list.columnX
                width: list.columnWidth
                onClicked: Router.push("PlantDetailView", { plantId: plantId })
            }

            footer: ColumnLayout {
                x: list.columnX
                width: list.columnWidth
                spacing: 0
                Text {
                    visible: list.count === 0 && !vm.loading
                    text: Tr.t("No living plants in this batch right now.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                    Layout.fillWidth: true
                    Layout.margins: 14
                }
                RowLayout {
                    visible: vm.hasMoreTags && vm.loadingAllTags
                    spacing: 8
                    Layout.alignment: Qt.AlignHCenter
                    Layout.margins: 12
                    Spinner { color: Theme.mora }
                    Text {
                        text: vm.loadingAllText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                }
                Flow {
                    visible: vm.hasMoreTags && !vm.loadingAllTags
                    spacing: 8
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 12
                    AppButton {
                        role: "secondary"
                        text: vm.loadMoreText
                        busy: vm.loadingMoreTags
                        enabled: !vm.loadingMoreTags
                        onClicked: vm.loadMore()
                    }
                    AppButton {
                        role: "flat"
                        text: vm.loadAllText
                        enabled: !vm.loadingMoreTags
                        onClicked: vm.loadAll()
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
