import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
    readonly property bool canEditSpaces: AppModel.can("locations.update")
    readonly property bool canAddSpaces: AppModel.can("locations.create")
    readonly property bool canEditFarm: AppModel.can("farms.update")
    property bool editingSpaces: false
    property string deletingId
    property string deletingName

    FarmDetailViewModel {
        id: vm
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
        archiveSpace.show(vm.archiveInputs(id))
    }
    function spacesChanged() {
        root.changed()
        vm.reload()
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        onActivated: vm.reload()
    }
    Shortcut {
        sequences: [StandardKey.Find]
        onActivated: search.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Top bar.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            ToolButton {
                visible: !root.showScopeMenu && root.StackView.view !== null && root.StackView.index > 0
                contentItem: Icon { symbol: "chevron.left"; color: Theme.mora; size: 20 }
                Accessible.name: Tr.t("Back")
                onClicked: root.StackView.view.pop()
            }
            FarmScopeMenu { visible: root.showScopeMenu }
            Text {
                Layout.fillWidth: true
                text: root.farm.name !== undefined ? root.farm.name : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.title2
                font.weight: Font.Bold
                color: Theme.slate
            }
            TextField {
                id: search
                Layout.preferredWidth: 240
                placeholderText: Tr.t("Search spaces")
                text: vm.search
                onTextEdited: vm.search = text
                selectByMouse: true
            }
            ToolButton {
                id: filterButton
                visible: vm.typeChoices.length >= 2
                Accessible.name: Tr.t("Type")
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("Type")
                contentItem: Icon {
                    symbol: vm.typeFilter === "" ? "line.3.horizontal.decrease.circle"
                                                 : "line.3.horizontal.decrease.circle.fill"
                    color: Theme.mora
                    size: 20
                }
                onClicked: filterMenu.popup(filterButton, 0, filterButton.height)
            }
            Menu {
                id: filterMenu
                title: Tr.t("Type")
                MenuItem {
                    text: Tr.t("All types")
                    checkable: true
                    checked: vm.typeFilter === ""
                    onTriggered: vm.typeFilter = ""
                }
                Repeater {
                    model: vm.typeChoices
                    delegate: MenuItem {
                        required property var modelData
                        text: modelData.label
                        checkable: true
                        checked: vm.typeFilter === modelData.value
                        onTriggered: vm.typeFilter = modelData.value
                    }
                }
            }
            ToolButton {
                visible: root.canAddSpaces && vm.loaded
                Accessible.name: Tr.t("Add space")
                ToolTip.visible: hovered
                ToolTip.text: Tr.t("Add space")
                contentItem: Icon { symbol: "plus"; color: Theme.mora; size: 20 }
                onClicked: addSpace.open()
            }
            ToolButton {
                id: moreButton
                visible: (root.canEditFarm || root.canEditSpaces) && vm.loaded
                Accessible.name: Tr.t("More")
                contentItem: Icon { symbol: "ellipsis.circle"; color: Theme.mora; size: 20 }
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
            }
            Menu {
                id: moreMenu
                MenuItem {
                    visible: root.canEditSpaces && root.canAddSpaces
                    height: visible ? implicitHeight : 0
                    text: Tr.t("Add space")
                    icon.name: ""
                    onTriggered: addSpace.open()
                }
                MenuItem {
                    visible: root.canEditSpaces && vm.spaceCount > 0
                    height: visible ? implicitHeight : 0
                    text: root.editingSpaces ? Tr.t("Done editing") : Tr.t("Edit spaces")
                    onTriggered: root.editingSpaces = !root.editingSpaces
                }
                MenuSeparator {
                    visible: root.canEditFarm && root.canEditSpaces
                    height: visible ? implicitHeight : 0
                }
                MenuItem {
                    visible: root.canEditFarm
                    height: visible ? implicitHeight : 0
                    text: Tr.t("Edit farm")
                    onTriggered: {
                        editFarm.farm = vm.farm
                        editFarm.open()
                    }
                }
                MenuItem {
                    visible: root.canEditFarm && root.farm.isActive === true
                    height: visible ? implicitHeight : 0
                    text: Tr.t("Archive farm")
                    palette.windowText: Theme.red
                    onTriggered: {
                        archiveFarm.farm = vm.farm
                        archiveFarm.open()
                    }
                }
                MenuItem {
                    visible: root.canEditFarm && root.farm.isActive === false
                    height: visible ? implicitHeight : 0
                    enabled: !vm.reactivating
                    text: Tr.t("Reactivate farm")
                    onTriggered: vm.reactivate()
                }
            }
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
                    color: Theme.faded(Theme.slate, 0.7)
                }
                Button {
                    flat: true
                    text: Tr.t("Done")
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    palette.buttonText: Theme.mora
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
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            keyNavigationEnabled: true
            bottomMargin: 24
            readonly property real contentInset: 20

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
                Rectangle {
                    visible: vm.loaded
                    Layout.fillWidth: true
                    Layout.leftMargin: list.contentInset
                    Layout.rightMargin: list.contentInset
                    implicitHeight: links.implicitHeight + 12
                    radius: Theme.radius
                    color: Theme.card
                    ColumnLayout {
                        id: links
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 0
                        Repeater {
                            model: [
                                { key: "settings", shown: root.canEditFarm || AppModel.can("team.read"),
                                  symbol: "gearshape.fill", title: "Farm settings", subtitle: "Basics, access, and archiving" },
                                { key: "siteplan", shown: true,
                                  symbol: "map", title: "Site plan", subtitle: "Interactive map with live plant counts" },
                                { key: "tags", shown: AppModel.can("tags.read"),
                                  symbol: "tag.fill", title: "Tags", subtitle: "Issue ranges and see available vs assigned" },
                                { key: "counts", shown: AppModel.can("counts.read"),
                                  symbol: "list.clipboard.fill", title: "Physical count", subtitle: "Compare a floor count against live records" }
                            ]
                            delegate: ItemDelegate {
                                id: link
                                required property var modelData
                                visible: modelData.shown
                                Layout.fillWidth: true
                                Accessible.name: Tr.t(modelData.title)
                                onClicked: {
                                    const farm = vm.farm
                                    if (modelData.key === "settings")
                                        root.openScreen("FarmSettingsView", { farmId: farm.id }, "Farm settings", "gearshape.fill")
                                    else if (modelData.key === "siteplan")
                                        root.openScreen("SitePlanView", { premisesId: farm.id, farmName: farm.name }, "Site plan", "map")
                                    else if (modelData.key === "tags")
                                        root.openScreen("TagsView", { premisesId: farm.id, farmName: farm.name }, "Tags", "tag.fill")
                                    else {
                                        AppModel.selectedFarmId = farm.id
                                        root.openScreen("PhysicalCountsView", {}, "Physical counts", "list.clipboard.fill")
                                    }
                                }
                                background: Rectangle {
                                    radius: 8
                                    color: link.hovered ? Theme.faded(Theme.mora, 0.06) : "transparent"
                                }
                                contentItem: RowLayout {
                                    spacing: 14
                                    IconBubble { symbol: modelData.symbol; tint: Theme.mora; size: 38 }
                                    ColumnLayout {
                                        spacing: 2
                                        Layout.fillWidth: true
                                        Text {
                                            text: Tr.t(modelData.title)
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.subheadline
                                            font.weight: Font.DemiBold
                                            color: Theme.slate
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: Tr.t(modelData.subtitle)
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.caption
                                            color: Theme.faded(Theme.slate, 0.55)
                                        }
                                    }
                                    Icon { symbol: "chevron.right"; color: Theme.faded(Theme.slate, 0.35); size: 16 }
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
                    color: Theme.faded(Theme.slate, 0.55)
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
                            color: Theme.faded(Theme.slate, 0.55)
                        }
                        ToolButton {
                            visible: vm.spaceCount === 0 && root.canAddSpaces
                            onClicked: addSpace.open()
                            contentItem: RowLayout {
                                spacing: 6
                                Icon { symbol: "plus.circle.fill"; color: Theme.mora; size: 16 }
                                Text {
                                    text: Tr.t("Add your first space")
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.footnote
                                    font.weight: Font.DemiBold
                                    color: Theme.mora
                                }
                            }
                        }
                        Text {
                            visible: vm.spaceCount === 0 && !root.canAddSpaces
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.t("Ask an admin to add a greenhouse, room, or other space.")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.faded(Theme.slate, 0.45)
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
                                color: Theme.faded(Theme.slate, 0.55)
                            }
                            Button {
                                flat: true
                                text: Tr.t("Clear")
                                font.pixelSize: Theme.footnote
                                font.weight: Font.DemiBold
                                palette.buttonText: Theme.mora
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
            text: parent ? parent.title : ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.faded(Theme.slate, 0.55)
        }
    }

    Component {
        id: spaceRow
        Item {
            id: space
            readonly property var row: parent
            implicitHeight: card.implicitHeight + 2
            ItemDelegate {
                id: card
                x: list.contentInset
                width: parent.width - 2 * list.contentInset
                padding: 10
                leftPadding: 12
                rightPadding: 12
                focusPolicy: Qt.StrongFocus
                Accessible.name: space.row.name
                onClicked: root.openScreen("SpaceDetailView", { locationId: space.row.id }, "Spaces", "map")
                Keys.onReturnPressed: clicked()
                Keys.onDeletePressed: root.askDelete(space.row.id)
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    enabled: root.canEditSpaces
                    onTapped: rowMenu.popup()
                }
                Menu {
                    id: rowMenu
                    MenuItem {
                        text: Tr.t("Delete")
                        palette.windowText: Theme.red
                        onTriggered: root.askDelete(space.row.id)
                    }
                    MenuItem {
                        text: Tr.t("Archive")
                        onTriggered: root.askArchive(space.row.id)
                    }
                }
                background: Rectangle {
                    radius: 10
                    color: card.hovered || card.activeFocus ? Theme.faded(Theme.mora, 0.06) : Theme.card
                }
                contentItem: RowLayout {
                    spacing: 12
                    ToolButton {
                        visible: root.editingSpaces && root.canEditSpaces
                        Accessible.name: Tr.t("Delete")
                        contentItem: Icon { symbol: "trash"; color: Theme.red; size: 18 }
                        onClicked: root.askDelete(space.row.id)
                    }
                    IconBubble {
                        symbol: space.row.symbol
                        tint: Theme[space.row.tint] !== undefined ? Theme[space.row.tint] : Theme.mora
                        size: 34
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
                            color: Theme.slate
                        }
                        Text {
                            Layout.fillWidth: true
                            text: space.row.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption
                            color: Theme.faded(Theme.slate, 0.5)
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
                            color: space.row.statKind === "drying" ? Theme.amber : Theme.mora
                        }
                        Text {
                            Layout.alignment: Qt.AlignRight
                            text: space.row.statWord
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption2
                            color: Theme.faded(Theme.slate, 0.45)
                        }
                    }
                    ToolButton {
                        visible: root.canEditSpaces && !root.editingSpaces
                        Accessible.name: Tr.t("Archive")
                        ToolTip.visible: hovered
                        ToolTip.text: Tr.t("Archive")
                        contentItem: Icon { symbol: "archivebox"; color: Theme.amber; size: 16 }
                        onClicked: root.askArchive(space.row.id)
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        title: ""
        message: Tr.t("Delete") + " " + (root.deletingName !== "" ? root.deletingName : Tr.t("space")) + "?\n\n"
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

    // The archive-space sheet belongs to the space screens; shown by name.
    Item {
        id: archiveSpace
        property var inputs: ({})
        function show(inputs) {
            archiveSpace.inputs = inputs
            const url = Router.viewUrlOf("ArchiveLocationSheet")
            if (url === "") {
                notBuiltSheet.open()
                return
            }
            const component = Qt.createComponent(url)
            if (component.status !== Component.Ready)
                return
            const sheet = component.createObject(root, {
                location: inputs.location,
                livingCount: inputs.livingCount,
                destinations: inputs.destinations
            })
            if (!sheet)
                return
            if (sheet.archived !== undefined)
                sheet.archived.connect(function() { root.spacesChanged() })
            sheet.dismissed.connect(function() { sheet.destroy() })
            sheet.open()
        }
    }
    Sheet {
        id: notBuiltSheet
        contentItem: ColumnLayout {
            spacing: 12
            NotBuiltView {
                title: "Archive"
                symbol: "archivebox"
                Layout.fillWidth: true
                Layout.preferredHeight: 320
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 16
                text: Tr.t("Close")
                onClicked: notBuiltSheet.close()
            }
        }
    }
}
