import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The Plant Search tab: the organization's lots or plants, filtered, paged and
// selectable, with the bulk actions of a selection. Its rules live in PlantsViewModel.
Item {
    id: root

    // The sheet each action opens, by the signal through which it reports success.
    readonly property var resultSignals: ({
        move: "moved", harvest: "created", assignTags: "assigned", unassignTags: "unassigned",
        stage: "done", health: "done", destroy: "done", scan: "", addPlants: "created"
    })
    property int anchorIndex: -1
    readonly property bool canSelect: vm.canSelect

    PlantsViewModel {
        id: vm
        shown: root.visible
        onSheetRequested: function(name, properties, action) {
            if (action === "addPlants") {
                // The list's spaces and cultivars may land after the sheet opened.
                properties.locations = () => vm.spaceList
                properties.cultivars = () => vm.cultivarList
            }
            sheets.present(name, properties, action, root.resultSignals[action] || "")
        }
        onShowTagRangeRequested: tagRange.open()
    }

    NamedSheet {
        id: sheets
        onFinished: function(action, value) { vm.actionFinished(action, value) }
        onRefused: function(action) { vm.actionRefused(action) }
    }

    TagRangeSheet {
        id: tagRange
        firstAvailableTag: vm.tagRangeFirstAvailable
        source: vm.tagSource
        onSelected: function(first, last) { vm.selectTagRange(first, last) }
    }

    Component.onCompleted: vm.appear()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }
    function activateRow(index, modifiers, key) {
        if (vm.selection.active) {
            if ((modifiers & Qt.ShiftModifier) && root.anchorIndex >= 0) {
                vm.selectRows(root.anchorIndex, index)
            } else {
                vm.toggleSelected(key)
                root.anchorIndex = index
            }
            list.currentIndex = index
            return
        }
        if (vm.groupedView)
            vm.openBatch(key)
        else
            Router.push("PlantDetailView", { plantId: key })
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Narrow, the search field takes a row of its own under the title, and
        // the adding, scanning and selecting actions move into the More menu.
        // The bar is a layout of its own, not a row of the page's column: its
        // items come and go as the width changes, and a row of a column whose
        // width was already set misses that and keeps its old arrangement (the
        // title drawn over the search field after widening).
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            implicitHeight: topBar.implicitHeight
            RowLayout {
                id: topBar
                readonly property bool narrow: root.width < 640
                anchors.fill: parent
                spacing: 8

                FarmScopeMenu {
                    visible: !vm.selection.active
                    maximumTextWidth: topBar.narrow ? 110 : 160
                }
                Spinner {
                    visible: vm.selection.active && (vm.selectingAll || vm.selectingRange)
                    implicitWidth: Theme.iconSize
                    implicitHeight: Theme.iconSize
                }
                AppButton {
                    visible: vm.selection.active && !vm.selectingAll && !vm.selectingRange
                    role: "flat"
                    text: vm.allMatchingSelected ? Tr.t("Deselect All") : Tr.t("Select All")
                    onClicked: vm.selectAllOrNone()
                }
                PageHeader {
                    title: "Plant Search"
                    page: root
                    Layout.fillWidth: true
                }
                SearchField {
                    placeholderText: Tr.t("Search tag or code")
                    text: vm.search
                    onTextEdited: vm.search = text
                    visible: !topBar.narrow
                    // Grows to its width and gives way first when the bar is short (a layout
                    // keeps an item that does not fill at its preferred width), so the title stays whole.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Theme.body * 19
                    Layout.maximumWidth: Theme.body * 19
                    Layout.minimumWidth: Theme.body * 7
                }
                AppToolButton {
                    visible: !vm.selection.active && !topBar.narrow && vm.canAddPlants
                    symbol: "plus"
                    toolTip: Tr.t("Add plants")
                    onClicked: vm.startAction("addPlants")
                }
                AppToolButton {
                    visible: !vm.selection.active && !topBar.narrow
                    symbol: "barcode.viewfinder"
                    toolTip: Tr.t("Scan tag")
                    onClicked: vm.startAction("scan")
                }
                AppToolButton {
                    id: filterButton
                    visible: !vm.selection.active
                    symbol: vm.stageFilter === "" && vm.locationFilter === "" ? "line.3.horizontal.decrease.circle"
                                                                              : "line.3.horizontal.decrease.circle.fill"
                    toolTip: Tr.t("Filter")
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: filterMenu.openUnder(filterButton, 0)
                    AppMenu {
                        id: filterMenu
                        AppMenuSection { text: Tr.t("Stage") }
                        AppMenuSection {
                            visible: vm.locationFilterOptions.length > 0
                            height: visible ? implicitHeight : 0
                        }
                        AppMenuSection {
                            visible: vm.locationFilterOptions.length > 0
                            height: visible ? implicitHeight : 0
                            text: Tr.t("Space")
                        }
                        AppMenuItem {
                            visible: vm.locationFilterOptions.length > 0
                            height: visible ? implicitHeight : 0
                            text: Tr.t("All spaces")
                            checked: vm.locationFilter === ""
                            onTriggered: vm.locationFilter = ""
                        }
                    }
                    // Stage choices follow the "Stage" title, space choices come last.
                    Instantiator {
                        model: vm.stageOptions
                        onObjectAdded: function(index, object) { filterMenu.insertItem(index + 1, object) }
                        onObjectRemoved: function(index, object) { filterMenu.removeItem(object) }
                        delegate: AppMenuItem {
                            required property var modelData
                            text: modelData.label
                            checked: vm.stageFilter === modelData.value
                            onTriggered: vm.stageFilter = modelData.value
                        }
                    }
                    Instantiator {
                        model: vm.locationFilterOptions
                        onObjectAdded: function(index, object) { filterMenu.addItem(object) }
                        onObjectRemoved: function(index, object) { filterMenu.removeItem(object) }
                        delegate: AppMenuItem {
                            required property var modelData
                            text: modelData.label
                            checked: vm.locationFilter === modelData.id
                            onTriggered: vm.locationFilter = modelData.id
                        }
                    }
                }
                AppButton {
                    id: selectButton
                    visible: !vm.selection.active && !topBar.narrow && root.canSelect
                    role: "flat"
                    text: Tr.t("Select")
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: selectMenu.openUnder(selectButton, 0)
                    AppMenu {
                        id: selectMenu
                        AppMenuItem {
                            text: vm.groupedView ? Tr.t("Select batches") : Tr.t("Select plants")
                            symbol: "checkmark.circle"
                            onTriggered: vm.beginSelecting()
                        }
                        AppMenuItem {
                            text: Tr.t("Select tag range…")
                            symbol: "tag"
                            onTriggered: vm.beginTagRange()
                        }
                    }
                }
                AppToolButton {
                    id: moreButton
                    visible: !vm.selection.active && topBar.narrow
                    symbol: "ellipsis.circle"
                    toolTip: Tr.t("More")
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: moreMenu.openUnder(moreButton, 0)
                    AppMenu {
                        id: moreMenu
                        AppMenuItem {
                            visible: vm.canAddPlants
                            height: visible ? implicitHeight : 0
                            text: Tr.t("Add plants")
                            symbol: "plus"
                            onTriggered: vm.startAction("addPlants")
                        }
                        AppMenuItem {
                            text: Tr.t("Scan tag")
                            symbol: "barcode.viewfinder"
                            onTriggered: vm.startAction("scan")
                        }
                        AppMenuSection {
                            visible: root.canSelect
                            height: visible ? implicitHeight : 0
                        }
                        AppMenuItem {
                            visible: root.canSelect
                            height: visible ? implicitHeight : 0
                            text: vm.groupedView ? Tr.t("Select batches") : Tr.t("Select plants")
                            symbol: "checkmark.circle"
                            onTriggered: vm.beginSelecting()
                        }
                        AppMenuItem {
                            visible: root.canSelect
                            height: visible ? implicitHeight : 0
                            text: Tr.t("Select tag range…")
                            symbol: "tag"
                            onTriggered: vm.beginTagRange()
                        }
                    }
                }
                AppButton {
                    visible: vm.selection.active
                    role: "default"
                    text: Tr.t("Done")
                    onClicked: { vm.endSelection(); root.anchorIndex = -1 }
                }
            }
        }
        // Narrow, on a row of its own (the field shown takes Ctrl+F).
        SearchField {
            placeholderText: Tr.t("Search tag or code")
            text: vm.search
            onTextEdited: vm.search = text
            visible: topBar.narrow
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 6
        }

        // Lot / plant picker
        RowLayout {
            visible: !vm.selection.active && !vm.hasBatchFilter && vm.search === ""
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.bottomMargin: 6
            spacing: 8
            Text {
                text: Tr.t("View")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            SegmentedSelector {
                Layout.preferredWidth: Theme.body * 16
                model: [
                    { value: "batches", label: "Batches" },
                    { value: "plants", label: "Plants" }
                ]
                currentValue: vm.viewMode === "plants" ? "plants" : "batches"
                onActivated: function(value) { vm.viewMode = value }
            }
        }

        ErrorLine {
            visible: vm.errorText !== "" && !vm.rowsEmpty
            text: vm.errorText
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
        }
        ErrorLine {
            visible: vm.flash !== ""
            text: vm.flash
            color: Theme.moraText
            symbol: "checkmark.circle.fill"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
        }
        // Lot filter chip: clears the lot filter.
        AppButton {
            id: batchChip
            visible: vm.hasBatchFilter
            role: "flat"
            horizontalPadding: 8
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            // As wide as its words, narrower (elided) only when the page is.
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth) // laid out in whole pixels: a fraction short elides it
            text: Tr.t("Batch") + " " + (vm.batchFilterTagLabel !== "" ? vm.batchFilterTagLabel : Tr.t("Untagged"))
                  + " · " + Tr.format("{0} {0:plant|plants}", String(vm.batchFilterCount))
            onClicked: vm.clearBatchFilter()
            contentItem: RowLayout {
                spacing: 6
                Icon { symbol: "xmark.circle.fill"; color: Theme.moraText; size: Theme.iconSize }
                MissingTagIndicator { visible: vm.batchFilterTagLabel === "" }
                Text {
                    Layout.fillWidth: true
                    text: batchChip.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.moraText
                }
            }
        }

        ErrorLine {
            objectName: "batchGoneLine"
            text: vm.batchFilterGoneLine
            color: Theme.amberText
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                anchors.fill: parent
                // One centred column on wide windows.
                anchors.leftMargin: Math.max(16, (parent.width - 900) / 2)
                anchors.rightMargin: anchors.leftMargin
                anchors.topMargin: 4
                visible: !vm.rowsEmpty
                clip: true
                focus: true
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                reuseItems: true
                // No rows made ahead off screen: a row still being made when a new
                // search resets the list is cancelled past the list's new end.
                cacheBuffer: 0
                // The rows and their delegate change together: a batch row made
                // on the plant list (or the other way) would miss its roles.
                function showRows() {
                    model = null
                    delegate = vm.groupedView ? batchDelegate : plantDelegate
                    model = vm.groupedView ? vm.batchRows : vm.plantRows
                }
                Component.onCompleted: showRows()
                Connections {
                    target: vm
                    function onViewChanged() {
                        if ((list.model === vm.batchRows) !== vm.groupedView)
                            list.showRows()
                    }
                }
                ScrollBar.vertical: ScrollBar {}
                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    height: vm.hasMore ? 56 : 16
                    Spinner {
                        anchors.centerIn: parent
                        visible: vm.hasMore
                        implicitWidth: Theme.iconSize + 4
                        implicitHeight: Theme.iconSize + 4
                    }
                }
                function pageIfAtEnd() {
                    if (vm.hasMore && !vm.loadingMore && (atYEnd || contentHeight <= height))
                        vm.loadMore()
                }
                onAtYEndChanged: pageIfAtEnd()
                // Qt.callLater is a function; qmllint 6.4 reads it as a JSValue property.
                onCountChanged: Qt.callLater(pageIfAtEnd) // qmllint disable type
                Keys.onSpacePressed: function(event) {
                    if (currentItem)
                        root.activateRow(currentIndex, event.modifiers, currentItem.rowKey)
                }
                Keys.onReturnPressed: function(event) {
                    if (currentItem)
                        root.activateRow(currentIndex, vm.selection.active ? event.modifiers : 0, currentItem.rowKey)
                }
                Keys.onPressed: function(event) {
                    if (!vm.selection.active || !(event.modifiers & Qt.ShiftModifier))
                        return
                    if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                        const next = Math.max(0, Math.min(count - 1, currentIndex + (event.key === Qt.Key_Down ? 1 : -1)))
                        if (root.anchorIndex < 0)
                            root.anchorIndex = currentIndex
                        vm.selectRows(root.anchorIndex, next)
                        currentIndex = next
                        event.accepted = true
                    }
                }
            }

            Component {
                id: batchDelegate
                PlantBatchRow {
                    selecting: vm.selection.active
                    current: ListView.isCurrentItem && list.activeFocus
                    onActivated: function(index, modifiers) { root.activateRow(index, modifiers, rowKey) }
                }
            }
            Component {
                id: plantDelegate
                PlantRegisterRow {
                    selecting: vm.selection.active
                    current: ListView.isCurrentItem && list.activeFocus
                    onActivated: function(index, modifiers) { root.activateRow(index, modifiers, rowKey) }
                }
            }

            // Loading, error and empty states, only while there are no rows.
            BrandLoadingView {
                anchors.centerIn: parent
                visible: vm.rowsEmpty && vm.loading
                variant: "compact"
                markSize: 48
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: vm.rowsEmpty && !vm.loading
                spacing: 10
                Icon {
                    symbol: vm.errorText !== "" ? "exclamationmark.triangle" : "camera.macro"
                    size: 34
                    color: Theme.secondaryText
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: vm.errorText !== "" ? Tr.t("Couldn't load plants") : Tr.t("No plants")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: vm.errorText !== "" ? vm.errorText
                          : (vm.stageFilter !== "" || vm.locationFilter !== "") ? Tr.t("No plants match this filter.")
                          : Tr.t("Add plants from a space page (open a farm on the Overview) or the Overview quick actions.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                    Layout.fillWidth: true
                }
                AppButton {
                    visible: vm.errorText !== ""
                    text: Tr.t("Retry")
                    role: "default"
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: vm.reload()
                }
            }
        }

        PlantsBulkBar {
            visible: vm.selection.active
            vm: vm
            Layout.fillWidth: true
        }
    }
}
