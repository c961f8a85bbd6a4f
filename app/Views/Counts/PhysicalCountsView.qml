pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The latest counts of the farm scope, each card opening its count; "Start count"
// opens the start sheet, and a started count opens once the sheet has closed.
Item {
    id: root
    property string pendingOpen

    PhysicalCountsViewModel {
        id: vm
        shown: root.visible
    }
    Component.onCompleted: vm.load()
    onVisibleChanged: if (visible) vm.load()

    function openCount(id) {
        Router.push("CountSessionDetailView", { sessionId: id })
    }

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    StartCountSheet {
        id: startSheet
        onStarted: (sessionId) => root.pendingOpen = sessionId === "" ? "-" : sessionId
        onDismissed: {
            if (root.pendingOpen === "")
                return
            const id = root.pendingOpen
            root.pendingOpen = ""
            // Without a readable id the list only reloads, showing the new count.
            if (id !== "-")
                root.openCount(id)
            vm.load()
        }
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
                Layout.fillWidth: true
                title: "Physical counts"
                page: root
            }
            AppButton {
                visible: vm.canStart
                role: "default"
                symbol: "plus"
                text: Tr.t("Start count")
                onClicked: startSheet.present(AppModel.selectedFarmId)
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 32, 900)
                x: (scroll.availableWidth - width) / 2
                spacing: 16

                Item { implicitHeight: 4 }

                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== "" && vm.sessionCount > 0
                    text: vm.errorText
                    symbol: "wifi.exclamationmark"
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: Tr.t("Count the plants on the floor and compare them against live Tilmora records, one space at a time.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                    }
                    Text {
                        visible: vm.farmName !== ""
                        text: vm.farmName
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        font.weight: Font.Medium
                        color: Theme.secondaryText
                    }
                }

                BrandLoadingView {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    visible: vm.loading
                    variant: "compact"
                    markSize: 48
                }

                LayoutRepeater {
                    model: vm.loading ? [] : vm.sessions
                    delegate: CountSessionCard {
                        required property var modelData
                        Layout.fillWidth: true
                        session: modelData
                        onClicked: root.openCount(modelData.id)
                    }
                }

                // A failed load with nothing shown yet.
                ColumnLayout {
                    visible: !vm.loading && vm.sessionCount === 0 && vm.errorText !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    spacing: 10
                    IconBubble {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "exclamationmark.triangle"
                        tint: Theme.red
                        size: 56
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("Couldn't load counts")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headline
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: vm.errorText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        role: "default"
                        text: Tr.t("Retry")
                        onClicked: vm.load()
                    }
                }

                ColumnLayout {
                    visible: !vm.loading && vm.sessionCount === 0 && vm.errorText === ""
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    spacing: 10
                    IconBubble {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "list.clipboard"
                        tint: Theme.mora
                        size: 56
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("No counts yet")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headline
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: vm.canStart ? Tr.t("Start a count to compare the floor against Tilmora.")
                                          : Tr.t("No physical counts have been recorded for this farm.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                    }
                }

                Item { implicitHeight: 16 }
            }
        }
    }
}
