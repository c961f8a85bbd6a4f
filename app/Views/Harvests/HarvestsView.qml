import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The harvests tab: the newest harvests of the farm scope with their filters
// and search, the drying rooms that hold harvests now, and finishing a harvest
// from its row (context menu, or the menu key on the current row).
Item {
    id: root

    HarvestsViewModel { id: vm; shown: root.visible }
    Component.onCompleted: vm.appear()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    function chipColor(tone) {
        if (tone === "amber") return Theme.faded(Theme.amber, 0.3)
        if (tone === "neutral") return Theme.warmNeutral
        if (tone === "red") return Theme.faded(Theme.red, 0.15)
        return Theme.moraLight
    }
    function finish(id) {
        const h = vm.harvest(id)
        if (h.id === undefined)
            return
        finishSheet.harvestId = h.id
        finishSheet.batchName = h.batchName
        finishSheet.open()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Narrow, the search field takes a row of its own under the title.
        // The bar is a layout of its own, not a row of the page's column: its
        // items change as the width does, and a row of a column whose width was
        // already set misses that and keeps its old arrangement (a page made narrow
        // and then widened drew the search field over the farm and the title).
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
                    maximumTextWidth: topBar.narrow ? 110 : 160
                }
                PageHeader {
                    title: "Harvests"
                    page: root
                    Layout.fillWidth: true
                }
                SearchField {
                    placeholderText: Tr.t("Search batch names")
                    text: vm.search
                    onTextEdited: vm.search = text
                    visible: !topBar.narrow
                    Layout.preferredWidth: Theme.body * 19
                    Layout.minimumWidth: Theme.body * 7
                }
                AppToolButton {
                    symbol: "arrow.triangle.2.circlepath"
                    toolTip: Tr.t("Refresh")
                    onClicked: vm.refreshScreen()
                }
            }
        }
        // Narrow, on a row of its own (the field shown takes Ctrl+F).
        SearchField {
            placeholderText: Tr.t("Search batch names")
            text: vm.search
            onTextEdited: vm.search = text
            visible: topBar.narrow
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 6
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.rows
            // Rows are made only where they show, at once: a row made ahead in
            // the background is cancelled by its old index when a search or
            // filter shrinks the rows, which the view warns about.
            cacheBuffer: 0
            spacing: 8
            keyNavigationEnabled: true
            activeFocusOnTab: true
            readonly property real columnWidth: Math.min(width - 32, 860)
            ScrollBar.vertical: ScrollBar {}

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 14

                Item { implicitHeight: 2 }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== "" && vm.hasHarvests
                    text: vm.hasHarvests ? vm.errorText : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    SegmentedSelector {
                        Layout.fillWidth: true
                        Layout.maximumWidth: Theme.body * 30
                        model: [
                            { value: "all", label: "All" },
                            { value: "active", label: "Active" },
                            { value: "drying", label: "Drying" },
                            { value: "post", label: "Post-harvest" }
                        ]
                        currentValue: vm.statusFilter
                        onActivated: function(value) { vm.statusFilter = value }
                    }
                    AppSwitch {
                        text: Tr.t("Needs a wet weight")
                        checked: vm.needsWeightOnly
                        onToggled: vm.needsWeightOnly = checked
                        font.pixelSize: Theme.subheadline
                    }
                }

                FormSection {
                    visible: vm.dryingRooms.length > 0
                    header: "Drying now"
                    LayoutRepeater {
                        model: vm.dryingRooms
                        delegate: ListRow {
                            id: room
                            required property var modelData
                            Layout.fillWidth: true
                            padding: 4
                            separator: false
                            Accessible.name: modelData.name
                            onClicked: Router.push("SpaceDetailView", { locationId: modelData.id })
                            contentItem: RowLayout {
                                spacing: 12
                                ColumnLayout {
                                    spacing: 4
                                    Layout.fillWidth: true
                                    Text {
                                        text: room.modelData.name
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.subheadline
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                    }
                                    Text {
                                        text: room.modelData.subtitle
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.caption
                                        color: Theme.secondaryText
                                    }
                                    Text {
                                        visible: room.modelData.batchLine !== ""
                                        Layout.fillWidth: true
                                        text: room.modelData.batchLine
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: Theme.caption2
                                        color: Theme.secondaryText
                                    }
                                }
                                ColumnLayout {
                                    spacing: 0
                                    Text {
                                        Layout.alignment: Qt.AlignRight
                                        text: room.modelData.plantCount
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.title3
                                        font.bold: true
                                        color: Theme.amberText
                                    }
                                    Text {
                                        Layout.alignment: Qt.AlignRight
                                        text: Tr.t("drying")
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.caption2
                                        color: Theme.secondaryText
                                    }
                                }
                            }
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    visible: list.count === 0
                    implicitHeight: Math.max(260, list.height - y - 40)
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading && !vm.hasHarvests
                        variant: "compact"
                        markSize: 48
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && !vm.hasHarvests && vm.errorText !== ""
                        symbol: "exclamationmark.triangle"
                        title: "Couldn't load harvests"
                        description: vm.errorText
                        actionText: "Retry"
                        onAction: vm.load()
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && !vm.hasHarvests && vm.errorText === ""
                        symbol: "scalemass"
                        title: "No harvests yet"
                        description: Tr.t("Select plants on a space page or in Plant Search, then tap Harvest.")
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.hasHarvests
                        symbol: "line.3.horizontal.decrease.circle"
                        title: "No matching harvests"
                        description: Tr.t("Try a different filter or search term.")
                        actionText: vm.hasActiveFilters ? "Clear filters" : ""
                        prominent: false
                        onAction: vm.clearFilters()
                    }
                }
                Item { implicitHeight: 2 }
            }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string harvestId
                required property string batchName
                required property string statusLabel
                required property string chipTone
                required property string farmName
                required property var plantCount
                required property bool hasWeight
                required property double grams
                required property bool canFinish
                required property url thumbnail

                width: list.columnWidth
                x: (list.width - width) / 2
                padding: 12
                highlighted: ListView.isCurrentItem && list.activeFocus
                focus: ListView.isCurrentItem
                Accessible.name: batchName
                background: Rectangle {
                    radius: Theme.radius
                    color: Theme.card
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: row.down ? Theme.pressed : Theme.hover
                        visible: row.hovered || row.down
                    }
                    FocusFrame {
                        control: row
                        controlRadius: Theme.radius
                        offset: -2
                        visible: row.highlighted
                    }
                }
                onClicked: {
                    list.currentIndex = index
                    Router.push("HarvestDetailView", { harvestId: harvestId })
                }
                Keys.onReturnPressed: Router.push("HarvestDetailView", { harvestId: harvestId })
                Keys.onMenuPressed: if (canFinish) rowMenu.openUnder(row, 0)
                // Above the row, so a right click never reaches the row itself (a
                // control takes any button's click as its own): it asks for the menu,
                // and on a row without one it does nothing rather than open the harvest.
                MouseArea {
                    anchors.fill: parent
                    z: 1
                    acceptedButtons: Qt.RightButton
                    onClicked: if (row.canFinish) rowMenu.popup()
                }
                Shortcut {
                    enabled: row.ListView.isCurrentItem && list.activeFocus && row.canFinish
                    sequence: "Shift+F10"
                    onActivated: rowMenu.openUnder(row, 0)
                }
                AppMenu {
                    id: rowMenu
                    AppMenuItem {
                        text: Tr.t("Finish")
                        symbol: "checkmark.circle"
                        onTriggered: root.finish(row.harvestId)
                    }
                }

                contentItem: RowLayout {
                    spacing: 12
                    HarvestThumbnail {
                        visible: String(row.thumbnail) !== ""
                        source: row.thumbnail
                    }
                    ColumnLayout {
                        spacing: 6
                        Layout.fillWidth: true
                        RowLayout {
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
                            StatusChip {
                                text: row.statusLabel
                                color: root.chipColor(row.chipTone)
                                foreground: Theme.moraDark
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 12
                            Row {
                                visible: row.farmName !== ""
                                spacing: 4
                                Icon { symbol: "leaf"; color: Theme.secondaryText; size: 12 }
                                Text {
                                    text: row.farmName
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                            Row {
                                visible: row.plantCount !== undefined && row.plantCount !== null
                                spacing: 4
                                Icon { symbol: "camera.macro"; color: Theme.secondaryText; size: 12 }
                                Text {
                                    text: parent.visible ? row.plantCount + " " + Tr.t(row.plantCount === 1 ? "plant" : "plants") : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                            Row {
                                spacing: 4
                                Icon { symbol: "scalemass"; color: Theme.secondaryText; size: 12 }
                                Text {
                                    text: row.hasWeight ? Format.weight(row.grams, WeightUnit.unit) + " " + Tr.t("wet")
                                                        : Tr.t("weight needed")
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: row.hasWeight ? Theme.secondaryText : Theme.amberText
                                }
                            }
                        }
                    }
                    AppButton {
                        visible: row.canFinish && row.hovered
                        role: "flat"
                        text: Tr.t("Finish")
                        onClicked: root.finish(row.harvestId)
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
