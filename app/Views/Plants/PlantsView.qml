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

    PlantsViewModel {
        id: vm
        onSheetRequested: function(name, properties, action) {
            sheets.present(name, properties, action, root.resultSignals[action] || "")
        }
        onShowTagRangeRequested: tagRange.open()
    }

    NamedSheet {
        id: sheets
        onFinished: function(action, value) { vm.actionFinished(action, value) }
    }

    TagRangeSheet {
        id: tagRange
        firstAvailableTag: vm.tagRangeFirstAvailable
        source: vm.tagSource
        onSelected: function(first, last) { vm.selectTagRange(first, last) }
    }

    Connections {
        target: PlantChanges
        function onChanged(plantId) { vm.reload() }
    }

    Component.onCompleted: vm.appear()

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        onActivated: vm.reload()
    }
    Shortcut {
        sequence: StandardKey.Find
        onActivated: searchField.forceActiveFocus()
    }

    function activateRow(index, modifiers, key) {
        if (vm.selecting) {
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

        // Toolbar
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8

            FarmScopeMenu { visible: !vm.selecting }
            Spinner {
                visible: vm.selecting && (vm.selectingAll || vm.selectingRange)
                implicitWidth: 18
                implicitHeight: 18
            }
            Button {
                visible: vm.selecting && !vm.selectingAll && !vm.selectingRange
                flat: true
                font.pixelSize: Theme.subheadline
                text: vm.allMatchingSelected ? Tr.t("Deselect All") : Tr.t("Select All")
                onClicked: vm.selectAllOrNone()
            }
            Text {
                text: Tr.t("Plant Search")
                textFormat: Text.PlainText
                font.pixelSize: Theme.title3
                font.weight: Font.Bold
                color: Theme.slate
            }
            TextField {
                id: searchField
                Layout.fillWidth: true
                Layout.maximumWidth: 420
                placeholderText: Tr.t("Search tag or code")
                text: vm.search
                onTextEdited: vm.search = text
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                visible: !vm.selecting && AppModel.can("plants.create")
                contentItem: Icon { symbol: "plus"; size: 20; color: Theme.mora }
                onClicked: vm.startAction("addPlants")
                Accessible.name: Tr.t("Add plants")
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("Add plants")
            }
            ToolButton {
                visible: !vm.selecting
                contentItem: Icon { symbol: "barcode.viewfinder"; size: 20; color: Theme.mora }
                onClicked: vm.startAction("scan")
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("Scan tag")
            }
            ToolButton {
                id: filterButton
                visible: !vm.selecting
                contentItem: Icon {
                    symbol: vm.stageFilter === "" && vm.locationFilter === "" ? "line.3.horizontal.decrease.circle"
                                                                               : "line.3.horizontal.decrease.circle.fill"
                    size: 20
                    color: Theme.mora
                }
                onClicked: filterMenu.open()
                Menu {
                    id: filterMenu
                    y: filterButton.height
                    MenuItem { text: Tr.t("Stage"); enabled: false }
                    Repeater {
                        model: vm.stageOptions
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            checkable: true
                            checked: vm.stageFilter === modelData.value
                            onTriggered: vm.stageFilter = modelData.value
                        }
                    }
                    MenuSeparator { visible: vm.locationFilterOptions.length > 0 }
                    MenuItem { text: Tr.t("Space"); enabled: false; visible: vm.locationFilterOptions.length > 0; height: visible ? implicitHeight : 0 }
                    MenuItem {
                        visible: vm.locationFilterOptions.length > 0
                        height: visible ? implicitHeight : 0
                        text: Tr.t("All spaces")
                        checkable: true
                        checked: vm.locationFilter === ""
                        onTriggered: vm.locationFilter = ""
                    }
                    Repeater {
                        model: vm.locationFilterOptions
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            checkable: true
                            checked: vm.locationFilter === modelData.id
                            onTriggered: vm.locationFilter = modelData.id
                        }
                    }
                }
            }
            ToolButton {
                id: selectButton
                visible: !vm.selecting && (AppModel.can("plants.update") || AppModel.can("harvests.create"))
                text: Tr.t("Select")
                onClicked: selectMenu.open()
                Menu {
                    id: selectMenu
                    y: selectButton.height
                    MenuItem {
                        text: vm.groupedView ? Tr.t("Select batches") : Tr.t("Select plants")
                        onTriggered: vm.beginSelecting()
                    }
                    MenuItem {
                        text: Tr.t("Select tag range…")
                        onTriggered: vm.beginTagRange()
                    }
                }
            }
            Button {
                visible: vm.selecting
                text: Tr.t("Done")
                font.weight: Font.DemiBold
                onClicked: { vm.endSelection(); root.anchorIndex = -1 }
            }
        }

        // Lot / plant picker
        RowLayout {
            visible: !vm.selecting && !vm.hasBatchFilter && vm.search === ""
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 4
            spacing: 0
            Text {
                text: Tr.t("View")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.faded(Theme.slate, 0.55)
                Layout.rightMargin: 8
            }
            TabBar {
                Layout.preferredWidth: 260
                currentIndex: vm.viewMode === "plants" ? 1 : 0
                TabButton { text: Tr.t("Batches"); onClicked: vm.viewMode = "batches" }
                TabButton { text: Tr.t("Plants"); onClicked: vm.viewMode = "plants" }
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
            color: Theme.mora
            symbol: "checkmark.circle.fill"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
        }
        // Lot filter chip
        ItemDelegate {
            visible: vm.hasBatchFilter
            Layout.leftMargin: 14
            onClicked: vm.clearBatchFilter()
            contentItem: RowLayout {
                spacing: 6
                Icon { symbol: "xmark.circle.fill"; color: Theme.mora; size: 14 }
                MissingTagIndicator { visible: vm.batchFilterTagLabel === "" }
                Text {
                    text: Tr.t("Batch") + " " + (vm.batchFilterTagLabel !== "" ? vm.batchFilterTagLabel : Tr.t("Untagged"))
                          + " · " + vm.batchFilterCount + " " + Tr.t("plants")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.mora
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 4
                visible: !vm.rowsEmpty
                clip: true
                focus: true
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                reuseItems: true
                cacheBuffer: 400
                model: vm.groupedView ? vm.batchRows : vm.plantRows
                delegate: vm.groupedView ? batchDelegate : plantDelegate
                ScrollBar.vertical: ScrollBar {}
                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    height: vm.hasMore ? 56 : 16
                    Spinner {
                        anchors.centerIn: parent
                        visible: vm.hasMore
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                }
                function pageIfAtEnd() {
                    if (vm.hasMore && !vm.loadingMore && (atYEnd || contentHeight <= height))
                        vm.loadMore()
                }
                onAtYEndChanged: pageIfAtEnd()
                onCountChanged: Qt.callLater(pageIfAtEnd)
                Keys.onSpacePressed: function(event) {
                    if (currentItem)
                        root.activateRow(currentIndex, event.modifiers, currentItem.rowKey)
                }
                Keys.onReturnPressed: function(event) {
                    if (currentItem)
                        root.activateRow(currentIndex, vm.selecting ? event.modifiers : 0, currentItem.rowKey)
                }
                Keys.onPressed: function(event) {
                    if (!vm.selecting || !(event.modifiers & Qt.ShiftModifier))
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
                    selecting: vm.selecting
                    current: ListView.isCurrentItem && list.activeFocus
                    onActivated: function(index, modifiers) { root.activateRow(index, modifiers, rowKey) }
                }
            }
            Component {
                id: plantDelegate
                PlantRegisterRow {
                    selecting: vm.selecting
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
                    color: Theme.faded(Theme.slate, 0.5)
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: vm.errorText !== "" ? Tr.t("Couldn't load plants") : Tr.t("No plants")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.slate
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
                    color: Theme.faded(Theme.slate, 0.65)
                    Layout.fillWidth: true
                }
                Button {
                    visible: vm.errorText !== ""
                    text: Tr.t("Retry")
                    highlighted: true
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: vm.reload()
                }
            }
        }

        PlantsBulkBar {
            visible: vm.selecting
            vm: vm
            Layout.fillWidth: true
        }
    }
}
