pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Tilmora

// The home tab: greeting, attention cards, numbers, farms and urgent
// certificates, with the global search, quick actions and the setup card.
// Everything it shows and every rule behind it lives in OverviewViewModel.
Item {
    id: root

    OverviewViewModel {
        id: vm
        shown: root.visible
        onTabRequested: function(tab) { Router.selectTab(tab) }
        // Screens of later parts of the app show the honest stand-in until they exist.
        onOpenRequested: function(screen, target, args, title, symbol) {
            if (Router.viewUrlOf(screen) === "")
                Router.push("NotBuiltView", { title: title, symbol: symbol })
            else if (screen === "NotificationsInboxView")
                root.openInbox()
            else if (screen.endsWith("Sheet"))
                root.presentSheet(screen, target, args)
            else
                Router.push(screen, args)
        }
    }

    // The inbox hands a tapped notice to the dashboard, which routes it, and
    // reports read marks so the bell's count follows at once.
    function openInbox() {
        const inbox = root.StackView.view.push(Router.viewUrlOf("NotificationsInboxView"))
        // A notice that opens its record closes the inbox first: Back then leads
        // to the dashboard, and what became of the record shows there.
        inbox.navigate.connect(function(kind, entityType, entityId) {
            if (!vm.opensRecord(kind, entityType, entityId))
                return
            root.StackView.view.pop(root, StackView.Immediate)
            vm.routeNotice(kind, entityType, entityId)
        })
        inbox.changed.connect(function() { vm.refreshBadge() })
    }

    // A sheet over the overview; a typed tag from the tag sheet opens its plant.
    function presentSheet(screen, target, args) {
        const component = Qt.createComponent(Router.viewUrlOf(screen))
        if (component.status !== Component.Ready) {
            console.warn("OverviewView:", component.errorString())
            return
        }
        // Add plants is offered before the dashboard's reads land: the sheet
        // opens with what is there and follows what lands.
        const live = screen !== "AddPlantsSheet" ? {}
                   : { premises: () => vm.farmList, locations: () => vm.spaceList, cultivars: () => vm.cultivarList }
        for (const key in live)
            args[key] = live[key]()
        const sheet = component.createObject(root, args)
        for (const key in live)
            sheet[key] = Qt.binding(live[key])
        if (sheet.codeCaptured)
            sheet.codeCaptured.connect(function(code) { vm.handleScannedTag(code) })
        if (sheet.created)
            sheet.created.connect(function() { vm.reload() })
        sheet.dismissed.connect(function() {
            vm.dismissed(target)
            sheet.destroy()
        })
        sheet.open()
    }

    Component.onCompleted: vm.appear()
    StackView.onActivated: vm.returned()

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

        // Toolbar: search, refresh, notifications and the More menu.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8

            FarmScopeMenu {}
            SearchField {
                id: searchField
                Layout.fillWidth: true
                Layout.maximumWidth: 520
                placeholderText: Tr.t("Search plants, harvests, or spaces")
                text: vm.searchText
                onTextEdited: vm.searchText = text
                trailing: [
                    AppToolButton {
                        symbol: "barcode.viewfinder"
                        iconSize: Theme.iconSize + 2
                        compact: true
                        toolTip: Tr.t("Scan tag")
                        onClicked: vm.activate("showSearchScan", "")
                    }
                ]
            }
            Item { Layout.fillWidth: true }
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            AppToolButton {
                id: bell
                visible: vm.showBell
                symbol: "bell"
                toolTip: Tr.t("Notifications")
                onClicked: vm.activate("showNotifications", "")
                // The unread count sits beside the bell, never over it.
                rightPadding: unread.visible ? unread.width + 2 : padding
                Rectangle {
                    id: unread
                    visible: vm.badgeText !== ""
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: 1
                    height: badge.implicitHeight + 2
                    width: Math.max(height, badge.implicitWidth + 8)
                    radius: height / 2
                    color: Theme.red
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: vm.badgeText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2
                        font.bold: true
                        color: Theme.onAccent
                    }
                }
            }
            AppToolButton {
                id: moreButton
                symbol: "ellipsis.circle"
                toolTip: Tr.t("More")
                onClicked: moreMenu.openUnder(moreButton, moreButton.width - moreMenu.width)
            }
            AppMenu {
                id: moreMenu
                Instantiator {
                    model: vm.menuItems
                    onObjectAdded: function(index, object) { moreMenu.insertItem(index, object) }
                    onObjectRemoved: function(index, object) { moreMenu.removeItem(object) }
                    delegate: AppMenuItem {
                        required property var modelData
                        text: modelData.title
                        section: modelData.kind === "section"
                        symbol: modelData.symbol !== undefined ? modelData.symbol : ""
                        destructive: modelData.destructive === true
                        onTriggered: vm.activate(modelData.target, modelData.argument)
                    }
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
                id: page
                readonly property bool wide: scroll.availableWidth > 700
                width: Math.min(scroll.availableWidth - 40, 900)
                x: (scroll.availableWidth - width) / 2
                spacing: 28

                // Header
                ColumnLayout {
                    visible: !vm.isSearching
                    Layout.topMargin: page.wide ? 32 : 8
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: vm.headerTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.largeTitle
                        font.bold: true
                        color: Theme.slate
                    }
                    Text {
                        Layout.fillWidth: true
                        text: vm.headerSubtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    visible: vm.errorText !== "" || vm.staleNotice || vm.noticeLine !== ""
                    ErrorLine {
                        objectName: "overviewNoticeLine"
                        Layout.fillWidth: true
                        text: vm.noticeLine
                        color: Theme.amberText
                        symbol: "exclamationmark.triangle.fill"
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        text: vm.errorText
                        symbol: "wifi.exclamationmark"
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        visible: vm.staleNotice && vm.errorText === ""
                        text: visible ? Tr.t("Some numbers could not be refreshed and may be out of date.") : ""
                        color: Theme.amberText
                        symbol: "exclamationmark.triangle.fill"
                    }
                }

                OverviewSearchResults {
                    visible: vm.isSearching
                    Layout.fillWidth: true
                    viewModel: vm
                }

                // Quick actions: one row on a wide window, a grid on a narrow one.
                GridLayout {
                    id: quickGrid
                    readonly property real cellWidth: 84
                    visible: !vm.isSearching && vm.quickActions.length > 0
                    Layout.fillWidth: true
                    columns: Math.max(1, Math.min(vm.quickActions.length,
                                                  Math.floor((page.width + columnSpacing) / (cellWidth + columnSpacing))))
                    columnSpacing: 8
                    rowSpacing: 12
                    // Driven by the count, so a changed list (each batch of
                    // translations is one) updates the cards in place instead of
                    // destroying them under a pending layout pass.
                    LayoutRepeater {
                        model: vm.quickActions.length
                        delegate: PressableCard {
                            id: quick
                            required property int index
                            // A shorter list (fewer keys after a crew hand-over) reaches
                            // the cards before the count removes the last ones.
                            readonly property var modelData: vm.quickActions[index]
                                                             || ({ title: "", symbol: "", target: "", prominent: false })
                            Layout.preferredWidth: quickGrid.cellWidth
                            Layout.alignment: Qt.AlignTop | Qt.AlignHCenter
                            Layout.fillWidth: quickGrid.columns < vm.quickActions.length
                            radius: 12
                            Accessible.name: modelData.title
                            onClicked: vm.activate(modelData.target, "")
                            contentItem: Column {
                                spacing: 8
                                topPadding: 6
                                bottomPadding: 6
                                Rectangle {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Math.round(Theme.body * 4)
                                    height: width
                                    radius: width / 2
                                    color: quick.modelData.prominent ? Theme.mora : Theme.faded(Theme.mora, Theme.dark ? 0.25 : 0.13)
                                    Icon {
                                        anchors.centerIn: parent
                                        symbol: quick.modelData.symbol
                                        color: quick.modelData.prominent ? Theme.onAccent : Theme.moraText
                                        size: Math.round(Theme.body * 1.6)
                                    }
                                }
                                Text {
                                    width: quick.width
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    text: quick.modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    font.weight: Font.Medium
                                    color: Theme.text
                                }
                            }
                        }
                    }
                }

                OverviewGettingStarted {
                    visible: !vm.isSearching && vm.showGettingStarted
                    Layout.fillWidth: true
                    viewModel: vm
                }

                // Attention cards: the overdue and certificate cards, a group of four, then my tasks.
                ColumnLayout {
                    visible: !vm.isSearching && !vm.loading && vm.banners.length > 0
                    Layout.fillWidth: true
                    spacing: 16
                    LayoutRepeater {
                        model: vm.banners.length
                        delegate: OverviewBanner {
                            required property int index
                            readonly property var modelData: vm.banners[index] || ({})
                            Layout.fillWidth: true
                            banner: modelData
                            onClicked: vm.activate(modelData.target, modelData.argument)
                        }
                    }
                }

                // Stat tiles
                GridLayout {
                    id: tiles
                    visible: !vm.isSearching
                    Layout.fillWidth: true
                    columns: Math.max(1, Math.min(vm.statTiles.length,
                                                  Math.floor((page.width + 12) / (155 + 12))))
                    columnSpacing: 12
                    rowSpacing: 12
                    LayoutRepeater {
                        model: vm.statTiles.length
                        delegate: OverviewStatTile {
                            required property int index
                            readonly property var modelData: vm.statTiles[index] || ({})
                            Layout.fillWidth: true
                            Layout.maximumWidth: 260
                            tile: modelData
                            // No number is known before the first load: placeholders, never zeros.
                            redacted: vm.loading
                            onClicked: vm.activate(modelData.target, "")
                        }
                    }
                }

                // Farms
                ColumnLayout {
                    visible: !vm.isSearching && vm.showFarmsSection
                    Layout.fillWidth: true
                    spacing: 10
                    OverviewSectionHeader {
                        Layout.fillWidth: true
                        title: Tr.t("Farms")
                    }
                    ListCard {
                        Layout.fillWidth: true
                        // The first load keeps the section's place with placeholder rows.
                        LayoutRepeater {
                            model: vm.loading && vm.farms.length === 0 ? 2 : 0
                            delegate: Item {
                                Layout.fillWidth: true
                                implicitHeight: Math.round(Theme.body * 3.4)
                                Item {
                                    x: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.round(parent.width * 0.45)
                                    height: Theme.body
                                    Redacted { active: true }
                                }
                            }
                        }
                        LayoutRepeater {
                            model: vm.farms
                            delegate: ListRow {
                                required property var modelData
                                Layout.fillWidth: true
                                symbol: "leaf.fill"
                                title: modelData.name
                                subtitle: modelData.place
                                trailingValue: String(modelData.livingCount)
                                trailingCaption: Tr.t(modelData.livingCount === 1 ? "plant" : "plants")
                                onClicked: vm.activate("openFarm", modelData.id)
                            }
                        }
                    }
                }

                // Urgent certificates
                ColumnLayout {
                    visible: !vm.isSearching && vm.urgentCertificates.length > 0
                    Layout.fillWidth: true
                    spacing: 10
                    OverviewSectionHeader {
                        Layout.fillWidth: true
                        title: Tr.t("Certificates & licenses")
                        seeAll: true
                        onSeeAllClicked: vm.activate("showCertificates", "")
                    }
                    ListCard {
                        Layout.fillWidth: true
                        LayoutRepeater {
                            model: vm.urgentCertificates
                            delegate: ListRow {
                                required property var modelData
                                Layout.fillWidth: true
                                symbol: modelData.symbol
                                tint: Theme.tints[modelData.tint]
                                title: modelData.title
                                subtitle: modelData.countdown
                                subtitleColor: Theme.tintTexts[modelData.tint]
                                onClicked: vm.activate("selectedCertificate", modelData.id)
                            }
                        }
                    }
                }

                // First farm
                ColumnLayout {
                    visible: !vm.isSearching && vm.showEmptyState
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    Layout.bottomMargin: 32
                    spacing: 12
                    IconBubble {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "leaf.fill"
                        size: 56
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("Set up your first farm")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headline
                        font.weight: Font.DemiBold
                        color: Theme.slate
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Tr.t("Create a farm, add its spaces, then start tracking plants, harvests, and Metrc entry tasks.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                    }
                    AppButton {
                        visible: vm.canAddFarm
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 4
                        role: "default"
                        symbol: "plus"
                        text: Tr.t("Add farm")
                        onClicked: vm.activate("showAddFarm", "")
                    }
                }

                Item { implicitHeight: 24 }
            }
        }
    }
}
