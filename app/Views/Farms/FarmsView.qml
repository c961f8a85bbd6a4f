import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The farms tab: the organization's farms, archived ones last, each opening
// its page; while the app is narrowed to one farm, that farm's page itself.
Item {
    id: root

    FarmsViewModel { id: vm; shown: root.visible }

    Component.onCompleted: vm.appear()

    RefreshShortcut {
        page: root
        enabled: root.visible && vm.display === "list"
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // The selected farm's page, with the scope menu in its top bar. A page is
    // made for one farm: choosing another one in the menu makes a new page
    // rather than handing the shown one another farm.
    Loader {
        id: farmPage
        anchors.fill: parent
        active: vm.display === "page"
        readonly property string farmId: vm.scopedFarmId
        onFarmIdChanged: {
            if (!active || farmId === "")
                return
            sourceComponent = null
            sourceComponent = farmPageComponent
        }
        sourceComponent: farmPageComponent
    }
    Component {
        id: farmPageComponent
        FarmDetailView {
            farmId: farmPage.farmId
            showScopeMenu: true
            onChanged: vm.reload()
        }
    }

    // A selected farm the list does not know yet.
    ColumnLayout {
        anchors.fill: parent
        visible: vm.display === "loading"
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            FarmScopeMenu {}
            Item { Layout.fillWidth: true }
        }
        BrandLoadingView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            variant: "fullScreen"
            markSize: 92
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: vm.display === "list"
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            FarmScopeMenu {}
            Item { Layout.fillWidth: true }
            AppToolButton {
                visible: vm.canAddFarm
                symbol: "plus"
                toolTip: Tr.t("Add farm")
                onClicked: addFarm.open()
            }
        }
        Text {
            Layout.leftMargin: 24
            Layout.bottomMargin: 8
            text: Tr.t("Farms")
            textFormat: Text.PlainText
            font.pixelSize: Theme.title
            font.weight: Font.Bold
            color: Theme.text
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.farms
            spacing: 8
            topMargin: 4
            bottomMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Rows take the focus themselves (Tab) and scroll into view; no
            // current row that the view would follow.
            currentIndex: -1

            header: ColumnLayout {
                width: list.width
                spacing: 8
                ErrorLine {
                    visible: vm.errorText !== "" && vm.farms.count > 0
                    text: vm.errorText
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.bottomMargin: 4
                }
                BrandLoadingView {
                    visible: vm.loading && vm.farms.count === 0
                    variant: "compact"
                    markSize: 48
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 48
                }
                // Empty and error states.
                ColumnLayout {
                    visible: !vm.loading && vm.farms.count === 0
                    Layout.fillWidth: true
                    Layout.topMargin: 48
                    spacing: 10
                    readonly property bool failed: vm.errorText !== ""
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: parent.failed ? "exclamationmark.triangle" : "leaf"
                        color: Theme.secondaryText
                        size: 40
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: parent.failed ? Tr.t("Couldn't load farms") : Tr.t("No farms yet")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.title3
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 40
                        Layout.rightMargin: 40
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: parent.failed ? vm.errorText
                              : vm.canAddFarm ? Tr.t("Tap + to add your first farm.")
                              : Tr.t("Ask an admin to add a farm to get started.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.body
                        color: Theme.secondaryText
                    }
                    PrimaryButton {
                        visible: parent.failed
                        text: Tr.t("Retry")
                        maximumWidth: 200
                        onClicked: vm.reload()
                    }
                }
            }

            delegate: PressableCard {
                id: row
                required property int index
                required property string id
                required property string name
                required property bool isActive
                required property string cityState
                required property string jurisdiction
                required property int spaceCount
                width: list.width - 40
                x: 20
                radius: Theme.radius
                onClicked: Router.push("FarmDetailView", { farmId: row.id })
                onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(row.index, ListView.Contain)
                Accessible.name: row.name
                contentItem: Rectangle {
                    implicitHeight: rowContent.implicitHeight + 28
                    radius: row.radius
                    color: Theme.card
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 10
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 5
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Text {
                                    id: nameText
                                    objectName: "farmName"
                                    text: row.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    // As wide as the whole name, shortened only when the row cannot
                                    // hold it. Measured apart: once elided, a text's own implicit
                                    // width can stay at its shortened length.
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: Math.ceil(nameWidth.advanceWidth) + 2
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                    TextMetrics {
                                        id: nameWidth
                                        font: nameText.font
                                        text: row.name
                                    }
                                }
                                StatusChip {
                                    visible: !row.isActive
                                    text: Tr.t("Archived")
                                    color: Theme.faded(Theme.warmNeutral, 0.6)
                                    foreground: Theme.secondaryText
                                }
                                Item { Layout.fillWidth: true }
                            }
                            RowLayout {
                                spacing: 10
                                LayoutRepeater {
                                    model: [
                                        { symbol: "mappin.and.ellipse", text: row.cityState },
                                        { symbol: "square.split.bottomrightquarter",
                                          text: Tr.format("{0} {0:space|spaces}", String(row.spaceCount)) },
                                        { symbol: "", text: row.jurisdiction }
                                    ]
                                    delegate: RowLayout {
                                        id: fact
                                        required property var modelData
                                        visible: fact.modelData.text !== ""
                                        spacing: 3
                                        Icon {
                                            visible: fact.modelData.symbol !== ""
                                            symbol: fact.modelData.symbol
                                            color: Theme.secondaryText
                                            size: Theme.caption
                                        }
                                        Text {
                                            text: fact.modelData.text
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.caption
                                            color: Theme.secondaryText
                                        }
                                    }
                                }
                            }
                        }
                        Icon {
                            symbol: "chevron.right"
                            color: Theme.secondaryText
                            size: Theme.caption
                        }
                    }
                }
            }
        }
    }

    AddFarmSheet {
        id: addFarm
        onCreated: vm.reload()
    }
}
