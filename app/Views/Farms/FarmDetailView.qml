import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Tilmora

// One farm's page: its map, links to its settings, site plan, tags and
// physical counts, and its spaces grouped by type in tree order with their
// live counts. Spaces can be searched, filtered by type, added, opened,
// archived and deleted; the farm edited, archived or reactivated.
Item {
    id: root
    required property string farmId
    // Shown in the farms tab's own place: the scope menu leads the top bar.
    property bool showScopeMenu: false
    // The farm or its spaces changed here (the opener reloads).
    signal changed

    readonly property var farm: vm.farm
    readonly property bool canEditSpaces: vm.canEditSpaces
    readonly property bool canAddSpaces: vm.canAddSpaces
    readonly property bool canEditFarm: vm.canEditFarm
    property bool editingSpaces: false
    property string deletingId
    property string deletingName

    FarmDetailViewModel {
        id: vm
        shown: root.visible
        farmId: root.farmId
        onChanged: root.changed()
    }
    Component.onCompleted: vm.reload()

    function openScreen(view, properties, title, symbol) {
        if (Router.viewUrlOf(view) !== "")
            Router.push(view, properties)
        else
            Router.push("NotBuiltView", { title: title, symbol: symbol })
    }
    function askDelete(id) {
        if (!root.canEditSpaces)
            return
        root.deletingId = id
        root.deletingName = vm.spaceName(id)
        deleteDialog.open()
    }
    function askArchive(id) {
        if (!root.canEditSpaces)
            return
        archiveSpace.present(vm.archiveInputs(id))
    }
    function spacesChanged() {
        root.changed()
        vm.reload()
    }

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

        // Top bar. Narrow, the search field takes a row of its own under it.
        // The bar is a layout of its own, not a row of the page's column: its
        // items change as the width does, and a row of a column whose width was
        // already set misses that and keeps its old arrangement (a page made narrow
        // and then widened drew the search field over the farm and the title).
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            implicitHeight: topBar.implicitHeight
            RowLayout {
                id: topBar
                readonly property bool narrow: root.width < 640
                anchors.fill: parent
                spacing: 6
                AppToolButton {
                    visible: !root.showScopeMenu && root.StackView.view !== null && root.StackView.index > 0
                    symbol: "chevron.left"
                    toolTip: Tr.t("Back")
                    onClicked: root.StackView.view.pop()
                }
                FarmScopeMenu {
                    visible: root.showScopeMenu
                    maximumTextWidth: topBar.narrow ? 110 : 160
                }
                Text {
                    objectName: "pageTitle"
                    Layout.fillWidth: true
                    // Squeezed by the actions, the name elides but never vanishes.
                    Layout.minimumWidth: Math.min(implicitWidth, Theme.body * 6)
                    text: root.farm.name !== undefined ? root.farm.name : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.title2
                    font.weight: Font.Bold
                    color: Theme.text
                }
                SearchField {
                    visible: !topBar.narrow
                    // Grows to its width and gives way first when the bar is short (a layout
                    // keeps an item that does not fill at its preferred width), so the title stays whole.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Theme.body * 18
                    Layout.maximumWidth: Theme.body * 18
                    Layout.minimumWidth: Theme.body * 7
                    placeholderText: Tr.t("Search spaces")
                    text: vm.search
                    onTextEdited: vm.search = text
                }
                AppToolButton {
                    id: filterButton
                    visible: vm.typeChoices.length >= 2
                    symbol: vm.typeFilter === "" ? "line.3.horizontal.decrease.circle"
                                                 : "line.3.horizontal.decrease.circle.fill"
                    toolTip: Tr.t("Type")
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: filterMenu.openUnder(filterButton, 0)
                }
                AppMenu {
                    id: filterMenu
                    title: Tr.t("Type")
                    AppMenuItem {
                        text: Tr.t("All types")
                        checked: vm.typeFilter === ""
                        onTriggered: vm.typeFilter = ""
                    }
                    Instantiator {
                        model: vm.typeChoices
                        onObjectAdded: function(index, object) { filterMenu.insertItem(index + 1, object) }
                        onObjectRemoved: function(index, object) { filterMenu.removeItem(object) }
                        delegate: AppMenuItem {
                            required property var modelData
                            text: modelData.label
                            checked: vm.typeFilter === modelData.value
                            onTriggered: vm.typeFilter = modelData.value
                        }
                    }
                }
                AppToolButton {
                    visible: root.canAddSpaces && vm.loaded
                    symbol: "plus"
                    toolTip: Tr.t("Add space")
                    onClicked: addSpace.open()
                }
                AppToolButton {
                    id: moreButton
                    visible: (root.canEditFarm || root.canEditSpaces) && vm.loaded
                    symbol: "ellipsis.circle"
                    toolTip: Tr.t("More")
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: moreMenu.openUnder(moreButton, 0)
                }
                AppMenu {
                    id: moreMenu
                    AppMenuItem {
                        visible: root.canAddSpaces && root.canEditSpaces
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Add space")
                        symbol: "plus"
                        onTriggered: addSpace.open()
                    }
                    AppMenuItem {
                        visible: root.canEditSpaces && vm.spaceCount > 0
                        height: visible ? implicitHeight : 0
                        text: root.editingSpaces ? Tr.t("Done editing") : Tr.t("Edit spaces")
                        symbol: "pencil"
                        onTriggered: root.editingSpaces = !root.editingSpaces
                    }
                    AppMenuSection {
                        visible: root.canEditFarm && root.canEditSpaces
                        height: visible ? implicitHeight : 0
                    }
                    AppMenuItem {
                        visible: root.canEditFarm
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Edit farm")
                        symbol: "square.and.pencil"
                        onTriggered: {
                            editFarm.farm = vm.farm
                            editFarm.open()
                        }
                    }
                    AppMenuItem {
                        visible: root.canEditFarm && root.farm.isActive === true
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Archive farm")
                        symbol: "archivebox"
                        destructive: true
                        onTriggered: {
                            archiveFarm.farm = vm.farm
                            archiveFarm.open()
                        }
                    }
                    AppMenuItem {
                        visible: root.canEditFarm && root.farm.isActive === false
                        height: visible ? implicitHeight : 0
                        enabled: !vm.reactivating
                        text: Tr.t("Reactivate farm")
                        symbol: "arrow.uturn.backward"
                        onTriggered: vm.reactivate()
                    }
                }
            }
        }

        // Narrow, on a row of its own (the field shown takes Ctrl+F).
        SearchField {
            visible: topBar.narrow
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 6
            placeholderText: Tr.t("Search spaces")
            text: vm.search
            onTextEdited: vm.search = text
        }

        // The editing bar.
        Rectangle {
            Layout.fillWidth: true
            visible: root.editingSpaces
            implicitHeight: editBar.implicitHeight + 16
            color: Theme.faded(Theme.warmNeutral, 0.5)
            RowLayout {
                id: editBar
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Editing spaces")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
                AppButton {
                    role: "flat"
                    text: Tr.t("Done")
                    onClicked: root.editingSpaces = false
                }
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.rows
            // Rows are made only where they show, at once: a row made ahead in
            // the background is cancelled by its old index when a search
            // shrinks the rows, which the view warns about.
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Rows take the focus themselves (Tab) and scroll into view; no
            // current row that the view would follow.
            currentIndex: -1
            bottomMargin: 24
            readonly property real contentInset: 20

            // The header grows after the first rows are laid out (the farm,
            // its links, then its map arrive), and a list view keeps its rows
            // in place when its header grows, pushing the header's top out of
            // view. Until the user scrolls, keep the page at its top.
            property bool userMoved: false
            function keepAtTop() {
                if (!list.userMoved)
                    list.positionViewAtBeginning()
            }
            onMovementStarted: userMoved = true
            onCountChanged: keepAtTop()
            Connections {
                target: list.headerItem
                function onHeightChanged() { list.keepAtTop() }
            }

            header: ColumnLayout {
                width: list.width
                spacing: 14
                ErrorLine {
                    text: vm.errorText
                    Layout.fillWidth: true
                    Layout.leftMargin: list.contentInset
                    Layout.rightMargin: list.contentInset
                    Layout.topMargin: 6
                }
                BrandLoadingView {
                    visible: !vm.loaded && vm.busy
                    variant: "compact"
                    markSize: 48
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 32
                }
                FarmMapView {
                    visible: vm.loaded && (root.farm.fullAddress || "") !== "" && implicitHeight > 0
                    name: root.farm.name || ""
                    address: root.farm.fullAddress || ""
                    Layout.fillWidth: true
                    Layout.leftMargin: list.contentInset
                    Layout.rightMargin: list.contentInset
                    Layout.topMargin: 4
                }
                // Links.
                ListCard {
                    visible: vm.loaded
                    Layout.fillWidth: true
                    Layout.leftMargin: list.contentInset
                    Layout.rightMargin: list.contentInset
                    LayoutRepeater {
                        model: [
                            { key: "settings", shown: vm.canOpenSettings,
                              symbol: "gearshape.fill", title: "Farm settings", subtitle: "Basics, access, and archiving" },
                            { key: "siteplan", shown: true,
                              symbol: "map", title: "Site plan", subtitle: "Interactive map with live plant counts" },
                            { key: "tags", shown: vm.canSeeTags,
                              symbol: "tag.fill", title: "Tags", subtitle: "Issue ranges and see available vs assigned" },
                            { key: "counts", shown: vm.canSeeCounts,
                              symbol: "list.clipboard.fill", title: "Physical count", subtitle: "Compare a floor count against live records" }
                        ]
                        delegate: ListRow {
                            required property var modelData
                            visible: modelData.shown
                            Layout.fillWidth: true
                            symbol: modelData.symbol
                            title: Tr.t(modelData.title)
                            subtitle: Tr.t(modelData.subtitle)
                            onClicked: {
                                const farm = vm.farm
                                if (modelData.key === "settings")
                                    root.openScreen("FarmSettingsView", { farmId: farm.id, farm: farm }, "Farm settings", "gearshape.fill")
                                else if (modelData.key === "siteplan")
                                    root.openScreen("SitePlanView", { premisesId: farm.id, farmName: farm.name, address: farm.fullAddress }, "Site plan", "map")
                                else if (modelData.key === "tags")
                                    root.openScreen("TagsView", { premisesId: farm.id, farmName: farm.name }, "Tags", "tag.fill")
                                else {
                                    AppModel.selectedFarmId = farm.id
                                    root.openScreen("PhysicalCountsView", {}, "Physical counts", "list.clipboard.fill")
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 2 }
            }

            delegate: Loader {
                id: rowLoader
                required property int index
                required property string kind
                required property string title
                required property string id
                required property string name
                required property string type
                required property string symbol
                required property string tint
                required property string subtitle
                required property string statKind
                required property var statValue
                required property string statWord
                width: list.width
                sourceComponent: kind === "header" ? headerRow : spaceRow
            }

            footer: ColumnLayout {
                width: list.width
                visible: vm.loaded && (vm.spaceCount === 0 || vm.noMatchText !== "")
                spacing: 6
                Text {
                    Layout.leftMargin: list.contentInset + 14
                    Layout.topMargin: 14
                    text: Tr.t("Spaces")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: list.contentInset
                    Layout.rightMargin: list.contentInset
                    implicitHeight: closing.implicitHeight + 24
                    radius: Theme.radius
                    color: Theme.card
                    ColumnLayout {
                        id: closing
                        anchors.fill: parent
                        anchors.margins: 12
                        anchors.leftMargin: 14
                        spacing: 8
                        // No spaces at all.
                        Text {
                            visible: vm.spaceCount === 0
                            text: Tr.t("No spaces yet.")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                        AppButton {
                            visible: vm.spaceCount === 0 && root.canAddSpaces
                            role: "flat"
                            symbol: "plus.circle.fill"
                            text: Tr.t("Add your first space")
                            onClicked: addSpace.open()
                        }
                        Text {
                            visible: vm.spaceCount === 0 && !root.canAddSpaces
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.t("Ask an admin to add a greenhouse, room, or other space.")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                        // Search and filter hide every space.
                        RowLayout {
                            visible: vm.spaceCount > 0 && vm.noMatchText !== ""
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: vm.noMatchText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.footnote
                                color: Theme.secondaryText
                            }
                            AppButton {
                                role: "flat"
                                text: Tr.t("Clear")
                                onClicked: vm.clearFilters()
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: headerRow
        Text {
            leftPadding: list.contentInset + 14
            topPadding: 16
            bottomPadding: 6
            // A section header sits in the ListView's section delegate, whose parent holds the title.
            text: parent ? parent.title : "" // qmllint disable type
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }

    Component {
        id: spaceRow
        Item {
            id: space
            readonly property var row: parent
            implicitHeight: card.implicitHeight + 4
            PressableCard {
                id: card
                x: list.contentInset
                width: parent.width - 2 * list.contentInset
                radius: Theme.radius
                Accessible.name: space.row.name
                // Tab reaches rows below the fold: bring the focused one into view.
                onActiveFocusChanged: {
                    if (!activeFocus)
                        return
                    list.userMoved = true
                    list.positionViewAtIndex(space.row.index, ListView.Contain)
                }
                onClicked: root.openScreen("SpaceDetailView", { locationId: space.row.id }, "Spaces", "map")
                Keys.onDeletePressed: root.askDelete(space.row.id)
                // Above the card, so a right click never reaches the card itself (a
                // control takes any button's click as its own): it asks for the menu,
                // and for someone who may not edit spaces it does nothing rather than
                // open the space.
                MouseArea {
                    anchors.fill: parent
                    z: 1
                    acceptedButtons: Qt.RightButton
                    onClicked: if (root.canEditSpaces) rowMenu.popup()
                }
                AppMenu {
                    id: rowMenu
                    AppMenuItem {
                        text: Tr.t("Delete")
                        symbol: "trash"
                        destructive: true
                        onTriggered: root.askDelete(space.row.id)
                    }
                    AppMenuItem {
                        text: Tr.t("Archive")
                        symbol: "archivebox"
                        onTriggered: root.askArchive(space.row.id)
                    }
                }
                contentItem: Rectangle {
                    implicitHeight: rowContent.implicitHeight + 20
                    radius: card.radius
                    color: Theme.card
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        spacing: 12
                        AppToolButton {
                            visible: root.editingSpaces && root.canEditSpaces
                            symbol: "trash"
                            iconColor: Theme.redText
                            toolTip: Tr.t("Delete")
                            onClicked: root.askDelete(space.row.id)
                        }
                        IconBubble {
                            symbol: space.row.symbol
                            tint: Theme[space.row.tint] !== undefined ? Theme[space.row.tint] : Theme.mora
                            size: Math.round(Theme.body * 2.5)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: space.row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Medium
                                color: Theme.text
                            }
                            Text {
                                Layout.fillWidth: true
                                text: space.row.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                        ColumnLayout {
                            visible: space.row.statKind !== ""
                            spacing: 0
                            Text {
                                Layout.alignment: Qt.AlignRight
                                text: space.row.statValue !== undefined ? String(space.row.statValue) : "0"
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Bold
                                color: space.row.statKind === "drying" ? Theme.amberText : Theme.moraText
                            }
                            Text {
                                Layout.alignment: Qt.AlignRight
                                text: space.row.statWord
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption2
                                color: Theme.secondaryText
                            }
                        }
                        AppToolButton {
                            visible: root.canEditSpaces && !root.editingSpaces
                            symbol: "archivebox"
                            iconColor: Theme.amberText
                            iconSize: Theme.iconSize
                            toolTip: Tr.t("Archive")
                            onClicked: root.askArchive(space.row.id)
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        title: ""
        message: Tr.format("Delete {0}?", root.deletingName !== "" ? root.deletingName : Tr.t("space")) + "\n\n"
                 + Tr.t("This permanently removes it. Only spaces with no plant or compliance history can be deleted.")
        confirmText: "Delete"
        destructive: true
        onAccepted: vm.deleteLocation(root.deletingId)
        onClosed: root.deletingId = ""
    }

    AddLocationSheet {
        id: addSpace
        premisesId: root.farmId
        parents: vm.parentChoices
        onCreated: root.spacesChanged()
    }
    EditFarmSheet {
        id: editFarm
        onSaved: function(farm) { vm.farmSaved(farm) }
    }
    ArchiveFarmSheet {
        id: archiveFarm
        onArchived: {
            root.changed()
            if (!root.showScopeMenu && root.StackView.view !== null && root.StackView.index > 0)
                root.StackView.view.pop()
            else
                vm.reload()
        }
    }

    // The space page's archive sheet, shared with the farm page.
    ArchiveLocationSheet {
        id: archiveSpace
        onArchived: root.spacesChanged()
    }
}
