import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Tasks": the organization's open tasks in the farm scope, the user's own or
// all of them; general tasks are started, completed or cancelled here, tag
// tasks fulfilled from a starting tag. A task named by a notification
// (`focusTaskId`) is brought into view and highlighted for a moment.
Item {
    id: root
    property string focusTaskId: ""

    TasksViewModel {
        id: vm
        shown: root.visible
        focusTaskId: root.focusTaskId
        onScrollRequested: function(row) { list.scrollToCentre(row) }
    }
    Component.onCompleted: vm.appear()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    // Each opening makes its own sheet; a write that outlives it reports here only.
    RoutedSheet {
        id: sheets
        onCompleted: function(kind, args) {
            if (kind === "newTask")
                vm.load()
            else if (kind === "fulfil")
                vm.fulfilled(args[0])
        }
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
                title: "Tasks"
                page: root
                Layout.fillWidth: true
            }
            FarmScopeMenu {}
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            AppToolButton {
                visible: vm.canCreate
                symbol: "plus"
                toolTip: Tr.t("New task")
                onClicked: sheets.open("NewTaskSheet", {}, "newTask")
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
            // is cancelled by its old index when the scope shrinks the rows,
            // which the view warns about.
            cacheBuffer: 0
            spacing: 8
            readonly property real columnWidth: Math.min(width - 32, 760)
            ScrollBar.vertical: ScrollBar {}

            // The row in the middle of the list, moved there smoothly.
            function scrollToCentre(row) {
                const from = contentY
                positionViewAtIndex(row, ListView.Center)
                const to = contentY
                contentY = from
                scroll.from = from
                scroll.to = to
                scroll.restart()
            }
            NumberAnimation {
                id: scroll
                target: list
                property: "contentY"
                duration: 300
                easing.type: Easing.InOutQuad
            }

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 10
                Item { implicitHeight: 2 }
                SegmentedSelector {
                    Layout.fillWidth: true
                    Layout.maximumWidth: Theme.body * 24
                    Accessible.name: Tr.t("Filter")
                    model: [{ value: "mine", label: "Assigned to me" }, { value: "all", label: "All open" }]
                    currentValue: vm.scope
                    onActivated: function(value) { vm.scope = value }
                }
                ErrorLine {
                    Layout.fillWidth: true
                    text: list.count > 0 ? vm.errorText : ""
                }
                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.flash
                    symbol: "checkmark.circle.fill"
                    color: Theme.moraText
                }
                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.missingFocusTask
                          ? Tr.t("That task from your notification is no longer here — it may have been completed or cancelled.")
                          : ""
                    symbol: "exclamationmark.triangle"
                    color: Theme.amberText
                }
                Item {
                    Layout.fillWidth: true
                    visible: list.count === 0 && (vm.loading || vm.errorText !== "")
                    implicitHeight: 280
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading
                        variant: "compact"
                        markSize: 48
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText !== ""
                        symbol: "exclamationmark.triangle"
                        title: "Couldn't load tasks"
                        description: vm.errorText
                        actionText: "Retry"
                        onAction: vm.load()
                    }
                }
                Item { implicitHeight: 2 }
            }

            delegate: TaskRow {
                width: list.columnWidth
                x: (list.width - width) / 2
                highlighted: taskId === vm.highlightedTaskId
                busy: taskId === vm.busyId
                menusEnabled: vm.busyId === ""
                onFulfilRequested: sheets.open("AssignTagTaskSheet", vm.fulfilInputs(taskId), "fulfil")
                onStatusChosen: function(status) { vm.setStatus(taskId, status) }
            }

            footer: Item {
                width: list.columnWidth
                x: (list.width - width) / 2
                implicitHeight: footerText.implicitHeight + 32
                Text {
                    id: footerText
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: 8
                    anchors.leftMargin: 14
                    visible: !vm.loading && list.count === 0 && vm.errorText === ""
                    text: vm.scope === "mine" ? Tr.t("Nothing is assigned to you right now.")
                                              : Tr.t("No open tasks in this scope.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }
            }
        }
    }
}
