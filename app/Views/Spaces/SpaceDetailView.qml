import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The page of one space: header, tank, live counts, drying, details, nested
// spaces and plant lots, with the sheets that change them. Everything it shows
// and every rule behind it lives in SpaceDetailViewModel.
Item {
    id: root
    required property string locationId

    SpaceDetailViewModel {
        id: vm
        locationId: root.locationId
        shown: root.visible
        onCloseRequested: {
            if (root.StackView.view)
                root.StackView.view.pop()
        }
    }

    Component.onCompleted: vm.load()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    // A screen of another part of the app by name; the stand-in until it is built.
    function openScreen(name, args, title, symbol) {
        if (Router.viewUrlOf(name) !== "")
            Router.push(name, args)
        else
            Router.push("NotBuiltView", { title: title, symbol: symbol })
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
            spacing: 8
            PageHeader {
                Layout.fillWidth: true
                title: vm.title
                translateTitle: false
                page: root
            }
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            AppToolButton {
                id: menuButton
                visible: vm.loaded && vm.canEditSpace
                // Its sheets choose among the farm's spaces and tag sets.
                enabled: !vm.deleting && vm.farmLoaded
                symbol: "ellipsis.circle"
                toolTip: Tr.t("More")
                Accessible.role: Accessible.ButtonMenu
                onClicked: spaceMenu.openUnder(menuButton, 0)
            }
            AppMenu {
                id: spaceMenu
                AppMenuItem {
                    text: Tr.t("Edit space")
                    symbol: "pencil"
                    onTriggered: sheets.open("EditLocationSheet", vm.editArguments(), "edit")
                }
                AppMenuItem {
                    text: Tr.t("Archive space")
                    symbol: "archivebox"
                    onTriggered: archiveSheet.present(vm.archiveArguments())
                }
                AppMenuItem {
                    text: Tr.t("Delete space")
                    symbol: "trash"
                    destructive: true
                    onTriggered: {
                        deleteConfirm.title = vm.deleteTitle()
                        deleteConfirm.open()
                    }
                }
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth - 40
                x: 20
                spacing: 18

                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.errorText
                }
                RowLayout {
                    visible: vm.flash !== ""
                    Layout.fillWidth: true
                    spacing: 6
                    Icon { symbol: "checkmark.circle.fill"; color: Theme.moraText; size: Theme.footnote + 2 }
                    Text {
                        Layout.fillWidth: true
                        text: vm.flash
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.moraText
                    }
                }

                // Header
                FormSection {
                    visible: vm.loaded
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        IconBubble {
                            symbol: vm.header.symbol || "square.dashed"
                            tint: Theme.tints[vm.header.tint || "mora"]
                            size: Math.round(Theme.body * 3.1)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Text {
                                Layout.fillWidth: true
                                text: vm.header.name || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.headline
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Text {
                                Layout.fillWidth: true
                                text: vm.header.subtitle || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                }

                SpaceWaterSection {
                    visible: vm.loaded && vm.isTank
                    Layout.fillWidth: true
                    model: vm
                    onRecordRequested: waterSheet.present(vm.waterArguments())
                }

                FormSection {
                    visible: vm.loaded && vm.isGrowing
                    header: "Live status"
                    LayoutRepeater {
                        model: vm.liveRows
                        delegate: SpaceInfoRow {
                            required property var modelData
                            row: modelData
                            Layout.fillWidth: true
                        }
                    }
                }

                FormSection {
                    visible: vm.loaded && vm.isDrying
                    header: "Live status"
                    LayoutRepeater {
                        model: vm.dryingRows
                        delegate: SpaceInfoRow {
                            required property var modelData
                            row: modelData
                            Layout.fillWidth: true
                        }
                    }
                }
                SpaceDryingSection {
                    visible: vm.loaded && vm.isDrying && vm.showPlacements
                    Layout.fillWidth: true
                    model: vm
                    onHarvestRequested: function(harvestId) {
                        root.openScreen("HarvestDetailView", { harvestId: harvestId },
                                        "Harvest", "scalemass")
                    }
                    onRackRequested: function(placementId) { rackSheet.present(vm.rackArguments(placementId)) }
                }

                FormSection {
                    visible: vm.loaded
                    header: "Details"
                    LayoutRepeater {
                        model: vm.detailRows
                        delegate: SpaceInfoRow {
                            required property var modelData
                            row: modelData
                            Layout.fillWidth: true
                        }
                    }
                    ListRow {
                        visible: vm.canSeeHistory
                        Layout.fillWidth: true
                        leftPadding: 0
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        separator: false
                        symbol: "list.bullet.clipboard"
                        tint: Theme.slate
                        title: Tr.t("Audit trail")
                        onClicked: root.openScreen("AuditTrailView", {
                            entityType: "locations", entityId: vm.locationId, title: "Space audit trail"
                        }, "Space audit trail", "list.bullet.clipboard")
                    }
                }

                // The photos of the space, once the photo section of the plant screens exists.
                Loader {
                    id: photos
                    readonly property string url: Router.viewUrlOf("PhotoGallerySection")
                    active: vm.loaded && url !== "" && vm.canSeePhotos
                    visible: active
                    Layout.fillWidth: true
                    Component.onCompleted: {
                        if (url !== "")
                            setSource(url, { entityType: "location", entityId: root.locationId, storageFolder: "locations" })
                    }
                    onLoaded: item.canAdd = Qt.binding(function() { return vm.canAddPhotos })
                }

                // The title holds the space's name, so it is not a source text.
                Text {
                    visible: vm.loaded && vm.childRows.length > 0
                    text: vm.childrenTitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                    Layout.leftMargin: 14
                    Layout.bottomMargin: -12
                }
                ListCard {
                    visible: vm.loaded && vm.childRows.length > 0
                    Layout.fillWidth: true
                    LayoutRepeater {
                        model: vm.childRows
                        delegate: ListRow {
                            required property var modelData
                            Layout.fillWidth: true
                            symbol: modelData.symbol
                            tint: Theme.tints[modelData.tint]
                            title: modelData.name
                            subtitle: modelData.typeLabel
                            trailingValue: modelData.count
                            onClicked: Router.push("SpaceDetailView", { locationId: modelData.id })
                        }
                    }
                }

                SpacePlantsSection {
                    visible: vm.loaded && vm.isGrowing
                    Layout.fillWidth: true
                    model: vm
                    onAddRequested: {
                        const args = vm.addPlantsArguments()
                        // The farm's cultivars arrive after the lots.
                        args.cultivars = () => vm.cultivarList
                        sheets.open("AddPlantsSheet", args, "addPlants")
                    }
                    onReplantRequested: replantSheet.present(vm.replantArguments())
                    onMergeRequested: mergeSheet.present(vm.mergeArguments())
                    onBatchOpened: function(batchId) {
                        root.openScreen("PlantLotView", vm.batchDetailArguments(batchId), "Plant lot", "leaf")
                    }
                    onHarvestRequested: function(batchId) { sheets.open("HarvestLotSheet", vm.harvestArguments(batchId), "harvest") }
                    onSplitRequested: function(batchId) { sheets.open("SplitLotSheet", vm.splitArguments(batchId), "split") }
                    onStatusRequested: function(batchId, mode) { sheets.open("PlantStatusSheet", vm.statusArguments(batchId, mode), "status") }
                }

                Item { Layout.preferredHeight: 12 }
            }
        }
    }

    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }

    ConfirmDialog {
        id: deleteConfirm
        translateTitle: false
        message: Tr.t("This permanently removes it. Only spaces with no plant or compliance history can be deleted.")
        confirmText: "Delete"
        destructive: true
        onAccepted: vm.deleteLocation()
    }

    // Sheets of other parts of the app, opened by name.
    RoutedSheet {
        id: sheets
        objectName: "routedSheets"
        onCompleted: function(kind, args) { vm.completed(kind, args) }
    }
    ArchiveLocationSheet {
        id: archiveSheet
        onArchived: vm.completed("archive", [])
    }
    RecordWaterReadingSheet {
        id: waterSheet
        onSaved: vm.completed("water", [])
    }
    SetRackSheet {
        id: rackSheet
        onSaved: vm.completed("rack", [])
    }
    ReplantSheet {
        id: replantSheet
        cultivars: vm.cultivarList
        onReplanted: function(count) { vm.completed("replant", [count]) }
    }
    MergeBatchesSheet {
        id: mergeSheet
        cultivarNames: vm.cultivarNames
        onMerged: function(plants, lots) { vm.completed("merge", [plants, lots]) }
    }
}
