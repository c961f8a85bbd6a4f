import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Tilmora

// One farm's tag inventory: counts, the open restock request, actions, runs of
// available tags, filters and every tag with where it sits. Rules and loading
// live in TagsViewModel; the sheets report one line each, shown on top.
Item {
    id: root
    required property string premisesId
    property string farmName

    TagsViewModel {
        id: vm
        premisesId: root.premisesId
        farmName: root.farmName
        shown: root.visible
    }
    Component.onCompleted: vm.appear()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    RoutedSheet {
        id: sheets
        objectName: "routedSheets"
        onCompleted: function(kind, args) {
            if (kind === "issue")
                vm.issued(args[0])
            else if (kind === "remove")
                vm.removed(args[0])
            else if (kind === "request")
                vm.requested()
        }
    }

    function showFarm(id, name) {
        if (id === root.premisesId)
            return
        root.premisesId = id
        root.farmName = name
        vm.load()
    }
    function openIssue() {
        sheets.open("IssueTagsSheet", { premisesId: root.premisesId, farmName: root.farmName }, "issue")
    }
    function openRequest() {
        sheets.open("RequestTagsSheet", { premisesId: root.premisesId, farmName: root.farmName,
                                          suggestedQuantity: 100 }, "request")
    }
    function openRemove() {
        sheets.open("RemoveTagRangeSheet", { premisesId: root.premisesId, farmName: root.farmName,
                                             availableRanges: vm.rangesForRemoval() }, "remove")
    }
    function openTasks() {
        vm.selectFarmForTasks()
        if (Router.viewUrlOf("TasksView") !== "")
            Router.push("TasksView", { focusTaskId: "" })
        else
            Router.push("NotBuiltView", { title: "Tasks", symbol: "list.bullet.clipboard" })
    }
    function rangeText(first, last) {
        return first === last ? first : first + " – " + last
    }
    function tintColor(name) {
        return name === "warmNeutral" ? Theme.warmNeutral : Theme.tints[name]
    }
    function tintText(name) {
        return name === "warmNeutral" ? Theme.secondaryText : Theme.tintTexts[name]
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
            spacing: 8
            PageHeader {
                title: "Tags"
                page: root
                Layout.fillWidth: true
            }
            // Opened for one farm (from the overview, the farm in reach): the
            // other farms' inventories are a choice away.
            AppButton {
                id: farmChoice
                visible: AppModel.farms.length > 1
                role: "flat"
                symbol: "leaf.fill"
                text: root.farmName
                Accessible.role: Accessible.ButtonMenu
                onClicked: farmMenu.openUnder(farmChoice, 0)
                AppMenu {
                    id: farmMenu
                    Instantiator {
                        model: AppModel.farms
                        onObjectAdded: function(index, object) { farmMenu.insertItem(index, object) }
                        onObjectRemoved: function(index, object) { farmMenu.removeItem(object) }
                        delegate: AppMenuItem {
                            required property var modelData
                            text: modelData.name
                            checked: root.premisesId === modelData.id
                            onTriggered: root.showFarm(modelData.id, modelData.name)
                        }
                    }
                }
            }
            AppToolButton {
                visible: vm.canRequest
                symbol: "cart.badge.plus"
                toolTip: Tr.t("Request more tags")
                onClicked: root.openRequest()
            }
            AppToolButton {
                visible: vm.canIssue
                symbol: "plus"
                toolTip: Tr.t("Issue tags")
                onClicked: root.openIssue()
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        ListView {
            id: list

            KeepAtTop { list: list }
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.rows
            // Rows made only where they show: a row made ahead in the background
            // is cancelled by its old index when a filter or a reload shrinks the
            // rows, which the view warns about.
            cacheBuffer: 0
            spacing: 0
            // No row is current until the keyboard picks one, so the list opens at its top.
            currentIndex: -1
            activeFocusOnTab: true
            keyNavigationEnabled: true
            readonly property real columnWidth: Math.min(width - 32, 760)
            ScrollBar.vertical: ScrollBar {}

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 14

                Item { implicitHeight: 2 }
                Text {
                    visible: vm.flash !== ""
                    Layout.fillWidth: true
                    text: vm.flash
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.moraText
                }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== ""
                    text: vm.errorText
                }

                TagRequestBanner {
                    visible: vm.hasRequest
                    Layout.fillWidth: true
                    headline: vm.bannerHeadline
                    subtitle: vm.bannerSubtitle
                    ready: vm.nudgeReady
                    nudging: vm.nudging
                    canNudge: vm.canNudge
                    onNudgeClicked: vm.nudge()
                    onViewClicked: root.openTasks()
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: root.farmName !== "" ? root.farmName : Tr.t("On hand")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        rowSpacing: 10
                        columnSpacing: 10
                        TagCountTile { title: "Plant available"; value: vm.plantAvailable; tint: Theme.mora }
                        TagCountTile { title: "Plant assigned"; value: vm.plantAssigned; tint: Theme.slate }
                        TagCountTile { title: "Package available"; value: vm.packageAvailable; tint: Theme.mora }
                        TagCountTile { title: "Package assigned"; value: vm.packageAssigned; tint: Theme.slate }
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        text: Tr.t("Available tags are reserved for this farm. Assigned tags are already on plants, lots, or packages.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }

                FormSection {
                    header: "Actions"
                    ListRow {
                        visible: vm.canIssue
                        Layout.fillWidth: true
                        symbol: "plus.circle.fill"
                        title: Tr.t("Issue tags…")
                        chevron: false
                        onClicked: root.openIssue()
                    }
                    ListRow {
                        visible: vm.canRequest
                        Layout.fillWidth: true
                        symbol: "cart.badge.plus"
                        title: Tr.t("Request more tags…")
                        chevron: false
                        onClicked: root.openRequest()
                    }
                    ListRow {
                        visible: vm.canRemove
                        Layout.fillWidth: true
                        symbol: "trash"
                        tint: Theme.red
                        title: Tr.t("Remove unused range…")
                        chevron: false
                        onClicked: root.openRemove()
                    }
                    Text {
                        visible: !vm.canIssue && !vm.canRequest
                        Layout.fillWidth: true
                        text: Tr.t("Your role can view tags but not change them. Ask an admin to issue or remove tag ranges.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }

                FormSection {
                    visible: vm.hasTags
                    header: "Available ranges"
                    LayoutRepeater {
                        model: vm.ranges
                        delegate: RowLayout {
                            id: rangeRow
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 8
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Text {
                                    Layout.fillWidth: true
                                    text: root.rangeText(rangeRow.modelData.first, rangeRow.modelData.last)
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    font.family: "monospace"
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                }
                                Text {
                                    text: Tr.format(rangeRow.modelData.kind === "package" ? "{0} package" : "{0} plant", String(rangeRow.modelData.count))
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                            StatusChip {
                                text: Tr.t(rangeRow.modelData.kind === "package" ? "Package" : "Plant")
                                color: Theme.faded(Theme.mora, 0.12)
                                foreground: Theme.moraText
                            }
                        }
                    }
                    Text {
                        visible: vm.ranges.length === 0
                        Layout.fillWidth: true
                        text: Tr.t("There are no available tags on this farm — every tag is assigned. Issue a new range to add more.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    SegmentedSelector {
                        Layout.fillWidth: true
                        Layout.maximumWidth: Theme.body * 24
                        Accessible.name: Tr.t("Kind")
                        model: [
                            { value: "all", label: "All" },
                            { value: "plant", label: "Plant" },
                            { value: "package", label: "Package" }
                        ]
                        currentValue: vm.kindFilter
                        onActivated: function(value) { vm.kindFilter = value }
                    }
                    PickerRow {
                        Layout.maximumWidth: Theme.body * 24
                        title: "Status"
                        options: [
                            { value: "all", label: "All", translate: true },
                            { value: "available", label: "Available", translate: true },
                            { value: "assigned", label: "Assigned", translate: true },
                            { value: "damaged", label: "Damaged", translate: true },
                            { value: "missing", label: "Missing", translate: true },
                            { value: "other", label: "Other", translate: true }
                        ]
                        currentValue: vm.statusFilter
                        onActivated: function(value) { vm.statusFilter = value }
                    }
                }

                Text {
                    Layout.leftMargin: 14
                    text: Tr.t("Tags") + " (" + list.count + ")"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                RowLayout {
                    visible: vm.loading && !vm.hasTags
                    spacing: 8
                    Layout.leftMargin: 14
                    Spinner {}
                    Text {
                        text: Tr.t("Loading tags…")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }
                FormSection {
                    visible: list.count === 0 && !(vm.loading && !vm.hasTags)
                    Text {
                        text: vm.hasTags ? Tr.t("No tags match") : Tr.t("No tags yet")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: vm.hasTags ? Tr.t("Try a different filter.") : vm.emptyCopy
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    Flow {
                        visible: !vm.hasTags && (vm.canIssue || vm.canRequest)
                        Layout.fillWidth: true
                        spacing: 10
                        AppButton {
                            visible: vm.canIssue
                            text: Tr.t("Issue tags")
                            symbol: "plus"
                            role: "default"
                            onClicked: root.openIssue()
                        }
                        AppButton {
                            visible: vm.canRequest
                            text: Tr.t("Request tags")
                            symbol: "cart.badge.plus"
                            onClicked: root.openRequest()
                        }
                    }
                }
                Item { implicitHeight: 2 }
            }

            delegate: ItemDelegate {
                id: tagRow
                required property int index
                required property string uid
                required property string symbol
                required property string tint
                required property string subtitle
                required property string chipText

                width: list.columnWidth
                x: (list.width - width) / 2
                padding: 10
                focusPolicy: Qt.NoFocus
                Accessible.name: uid
                background: CardRowBackground {
                    first: tagRow.index === 0
                    last: tagRow.index === list.count - 1
                    current: tagRow.ListView.isCurrentItem && list.activeFocus
                }
                contentItem: RowLayout {
                    spacing: 12
                    IconBubble {
                        symbol: tagRow.symbol
                        tint: root.tintColor(tagRow.tint)
                        size: 34
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: tagRow.uid
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: "monospace"
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: tagRow.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    StatusChip {
                        text: tagRow.chipText
                        color: Theme.faded(root.tintColor(tagRow.tint), 0.14)
                        foreground: root.tintText(tagRow.tint)
                    }
                }
            }
            footer: Item { implicitHeight: 24; width: 1 }
        }
    }
}
