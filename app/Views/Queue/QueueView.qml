import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The Metrc queue tab: tasks a person enters into Metrc by hand and a second
// person verifies, by tab and event type, with the row actions (also from a row's
// context menu: right click, the menu key or Shift+F10), selection with the bulk
// actions, and the banner after each action.
Item {
    id: root

    QueueViewModel {
        id: vm
        shown: root.visible
        onOpenItem: function(id) { root.openDetail(id) }
    }
    Component.onCompleted: vm.appear()

    property string ignoreId

    function openDetail(id) {
        Router.push("QueueItemDetailView", { itemId: id })
    }
    function chipColor(status) {
        if (status === "ready_for_entry") return Theme.faded(Theme.amber, 0.3)
        if (status === "correction_required") return Theme.faded(Theme.red, 0.15)
        if (status === "missing_information") return Theme.warmNeutral
        return Theme.moraLight
    }
    function dueColor(tone) {
        if (tone === "red") return Theme.redText
        if (tone === "amber") return Theme.amberText
        return Theme.secondaryText
    }
    function askIgnore(id) {
        root.ignoreId = id
        ignoreConfirm.open()
    }
    function openOverride(id) {
        vm.openOverride(id)
        overrideSheet.open()
    }

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Connections {
        target: vm
        function onOverrideChanged() {
            if (vm.overrideTarget === "" && overrideSheet.opened)
                overrideSheet.close()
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
            id: topBar
            readonly property bool narrow: root.width < 640
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            FarmScopeMenu {
                maximumTextWidth: topBar.narrow ? 110 : 160
            }
            PageHeader {
                title: "Metrc Queue"
                page: root
                Layout.fillWidth: true
            }
            AppButton {
                visible: vm.selecting
                role: "flat"
                text: vm.allVisibleSelected ? Tr.t("Deselect All") : Tr.t("Select All")
                onClicked: vm.selectAllVisible()
            }
            AppButton {
                visible: vm.canBulkSelect || vm.selecting
                role: "flat"
                text: vm.selecting ? Tr.t("Cancel") : Tr.t("Select")
                onClicked: vm.toggleSelecting()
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
            model: vm.rowModel
            // Rows made only where they show: a row made ahead in the background
            // is cancelled by its old index when a tab or filter shrinks the
            // rows, which the view warns about.
            cacheBuffer: 0
            spacing: 8
            keyNavigationEnabled: true
            activeFocusOnTab: true
            // No row is current until the keyboard picks one, so the list opens at its top.
            currentIndex: -1
            readonly property real columnWidth: Math.min(width - 32, 860)
            ScrollBar.vertical: ScrollBar {}

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 10

                Item { implicitHeight: 2 }
                SegmentedSelector {
                    Layout.fillWidth: true
                    Layout.maximumWidth: Theme.body * 34
                    model: vm.tabOptions
                    currentValue: vm.tab
                    onActivated: function(value) { vm.tab = value }
                }
                PickerRow {
                    visible: vm.eventTypeOptions.length >= 2
                    Layout.fillWidth: true
                    title: "Event type"
                    options: vm.eventTypeOptions
                    currentValue: vm.eventTypeFilter
                    onActivated: function(value) { vm.eventTypeFilter = value }
                }
                Text {
                    visible: vm.tabHint !== ""
                    Layout.fillWidth: true
                    text: vm.tabHint
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
                MessageBar {
                    Layout.fillWidth: true
                    visible: vm.banner.message !== undefined
                    kind: "positive"
                    text: vm.banner.message !== undefined ? vm.banner.message : ""
                    closable: true
                    onCloseRequested: vm.dismissBanner()
                    AppButton {
                        visible: vm.banner.targetTab !== undefined && vm.banner.targetTab !== ""
                        role: "flat"
                        text: vm.banner.targetLabel !== undefined ? vm.banner.targetLabel : ""
                        onClicked: vm.followBanner()
                    }
                }
                MessageBar {
                    Layout.fillWidth: true
                    visible: vm.awaitingLine !== ""
                    kind: "warning"
                    customSymbol: "person.fill.checkmark"
                    title: vm.awaitingLine
                    detail: vm.canOverride
                            ? Tr.t("No one else on the team yet? Open an entry in Submitted to verify it yourself with a documented override.")
                            : ""
                    AppButton {
                        role: "flat"
                        text: Tr.t("Submitted")
                        onClicked: vm.tab = "submitted"
                    }
                }
                MessageBar {
                    Layout.fillWidth: true
                    visible: vm.overdueLine !== ""
                    kind: "error"
                    text: vm.overdueLine
                    AppButton {
                        visible: vm.showAllTypesOffered
                        role: "flat"
                        text: Tr.t("Show all types")
                        onClicked: vm.eventTypeFilter = ""
                    }
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: Tr.t("Tasks for manual entry into the official Metrc system. Tilmora never connects to Metrc — a person performs every entry, and a second person verifies it.")
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== ""
                    text: vm.errorText
                }
                Text {
                    visible: vm.filterMissLine !== ""
                    Layout.fillWidth: true
                    text: vm.filterMissLine
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                    visible: vm.itemCount === 0
                    implicitHeight: 240
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading
                        variant: "compact"
                        markSize: 48
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading
                        spacing: 8
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "checklist"
                            color: Theme.secondaryText
                            size: 32
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: vm.emptyTitle
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.headline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: vm.emptyDescription
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                        AppButton {
                            Layout.alignment: Qt.AlignHCenter
                            visible: vm.submittedButtonText !== ""
                            role: "default"
                            text: vm.submittedButtonText
                            onClicked: vm.tab = "submitted"
                        }
                    }
                }
                Item { implicitHeight: 2 }
            }

            footer: Item { width: 1; height: vm.selecting ? bulkBar.height + 16 : 16 }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property var entry
                readonly property bool busyRow: vm.busyId === entry.id

                width: list.columnWidth
                x: (list.width - width) / 2
                padding: 12
                highlighted: ListView.isCurrentItem && list.activeFocus
                focus: ListView.isCurrentItem
                Accessible.name: entry.summary
                background: Rectangle {
                    radius: Theme.radius
                    color: row.entry.selected ? Theme.faded(Theme.mora, 0.12) : Theme.card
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
                function activate() {
                    list.currentIndex = index
                    if (vm.selecting)
                        vm.toggleSelected(entry.id)
                    else
                        root.openDetail(entry.id)
                }
                onClicked: activate()
                Keys.onReturnPressed: activate()
                Keys.onSpacePressed: activate()
                Keys.onMenuPressed: if (entry.hasActions && !vm.selecting) rowMenu.openUnder(row, 0)
                // Above the row, so a right click never reaches the row itself (a
                // control takes any button's click as its own): it asks for the menu,
                // and on a row without one it does nothing rather than open the entry.
                MouseArea {
                    anchors.fill: parent
                    z: 1
                    acceptedButtons: Qt.RightButton
                    onClicked: if (row.entry.hasActions && !vm.selecting) rowMenu.popup()
                }
                Shortcut {
                    enabled: row.ListView.isCurrentItem && list.activeFocus && row.entry.hasActions && !vm.selecting
                    sequence: "Shift+F10"
                    onActivated: rowMenu.openUnder(row, 0)
                }
                AppMenu {
                    id: rowMenu
                    AppMenuItem {
                        height: visible ? implicitHeight : 0
                        visible: row.entry.canEnter
                        enabled: !row.busyRow
                        text: Tr.t("Entered in Metrc")
                        symbol: "checkmark.circle"
                        onTriggered: vm.mark(row.entry.id, "manually_entered_at")
                    }
                    AppMenuItem {
                        height: visible ? implicitHeight : 0
                        visible: row.entry.canVerify
                        enabled: !row.busyRow
                        text: Tr.t("Verify")
                        symbol: "checkmark.shield"
                        onTriggered: vm.mark(row.entry.id, "verified_at")
                    }
                    AppMenuItem {
                        height: visible ? implicitHeight : 0
                        visible: row.entry.canOverride
                        text: Tr.t("Verify (override)")
                        symbol: "exclamationmark.shield"
                        onTriggered: root.openOverride(row.entry.id)
                    }
                    AppMenuItem {
                        height: visible ? implicitHeight : 0
                        visible: row.entry.canIgnore
                        enabled: !row.busyRow
                        destructive: true
                        text: Tr.t("Ignore")
                        symbol: "eye.slash"
                        onTriggered: root.askIgnore(row.entry.id)
                    }
                }

                contentItem: RowLayout {
                    spacing: 10
                    Icon {
                        visible: vm.selecting
                        symbol: row.entry.selected ? "checkmark.circle.fill" : "circle"
                        color: row.entry.selected ? Theme.moraText : Theme.secondaryText
                        size: 20
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        // Sized from the row's own width, known when the row is made,
                        // not from the layout's later passes: the title's wrapped
                        // height is right from the first frame, with no band below it
                        // and no jump when the list settles.
                        Item {
                            objectName: "queueCardTitle"
                            Layout.fillWidth: true
                            implicitHeight: Math.max(summaryText.contentHeight, statusChip.implicitHeight)
                            Icon {
                                id: overdueIcon
                                visible: row.entry.overdue
                                y: 2
                                symbol: "exclamationmark.triangle.fill"
                                color: Theme.redText
                                size: 14
                            }
                            Text {
                                id: summaryText
                                anchors.left: overdueIcon.visible ? overdueIcon.right : parent.left
                                anchors.leftMargin: overdueIcon.visible ? 6 : 0
                                width: Math.max(0, row.availableWidth - (vm.selecting ? 30 : 0)
                                                   - (overdueIcon.visible ? overdueIcon.width + 6 : 0)
                                                   - statusChip.implicitWidth - 6)
                                text: row.entry.summary
                                textFormat: Text.PlainText
                                wrapMode: Text.WordWrap
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            StatusChip {
                                id: statusChip
                                anchors.right: parent.right
                                text: row.entry.statusLabel
                                color: root.chipColor(row.entry.status)
                                foreground: Theme.moraDark
                            }
                        }
                        Rectangle {
                            visible: row.entry.tagRange !== ""
                            Layout.maximumWidth: row.availableWidth
                            implicitWidth: tagText.implicitWidth + 16
                            implicitHeight: tagText.implicitHeight + 6
                            radius: 6
                            color: Theme.canvas
                            Text {
                                id: tagText
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, row.availableWidth - 16)
                                text: row.entry.tagRange
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.family: "monospace"
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                color: Theme.secondaryText
                            }
                        }
                        Text {
                            visible: row.entry.missingLine !== ""
                            Layout.fillWidth: true
                            width: row.availableWidth
                            text: row.entry.missingLine
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.amberText
                        }
                        Text {
                            visible: row.entry.dueText !== ""
                            Layout.fillWidth: true
                            text: row.entry.dueText
                            font.pixelSize: Theme.caption2
                            font.weight: row.entry.dueTone === "muted" ? Font.Normal : Font.Medium
                            color: root.dueColor(row.entry.dueTone)
                        }
                        // A refused action, read again: said by the row that was pressed.
                        ErrorLine {
                            objectName: "queueRowRefusal"
                            visible: vm.refusalId === row.entry.id && vm.refusalText !== ""
                            Layout.fillWidth: true
                            text: visible ? vm.refusalText : ""
                        }
                        Flow {
                            visible: !vm.selecting && row.entry.hasActions
                            // Its width from the row from the start, so the buttons wrap (or
                            // not) before the card is first sized.
                            Layout.fillWidth: true
                            width: row.availableWidth
                            layoutDirection: Qt.RightToLeft
                            spacing: 8
                            AppButton {
                                visible: row.entry.canVerify
                                enabled: !row.busyRow
                                busy: row.busyRow
                                role: "rowAction"
                                text: Tr.t("Verify")
                                onClicked: vm.mark(row.entry.id, "verified_at")
                            }
                            AppButton {
                                visible: row.entry.canOverride
                                role: "rowAction"
                                tint: Theme.amberText
                                outline: Theme.amber
                                text: Tr.t("Verify (override)")
                                onClicked: root.openOverride(row.entry.id)
                            }
                            AppButton {
                                visible: row.entry.canEnter
                                enabled: !row.busyRow
                                busy: row.busyRow
                                role: "rowActionProminent"
                                text: Tr.t("Entered in Metrc")
                                onClicked: vm.mark(row.entry.id, "manually_entered_at")
                            }
                            AppButton {
                                visible: row.entry.canIgnore
                                enabled: !row.busyRow
                                role: "rowAction"
                                tint: Theme.secondaryText
                                outline: Theme.faded(Theme.slate, 0.3)
                                text: Tr.t("Ignore")
                                onClicked: root.askIgnore(row.entry.id)
                            }
                        }
                    }
                }
            }
        }
    }

    // A refused action whose task, read again, left this list: said where the person
    // is, over the foot of the list, until closed or the next action.
    Rectangle {
        visible: vm.refusalText !== "" && !vm.refusalListed
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bulkBar.visible ? bulkBar.top : parent.bottom
        anchors.margins: 12
        height: refusalBar.implicitHeight
        radius: refusalBar.radius
        color: Theme.canvas
        MessageBar {
            id: refusalBar
            objectName: "queueRefusalBar"
            anchors.fill: parent
            kind: "error"
            text: vm.refusalText
            closable: true
            onCloseRequested: vm.dismissRefusal()
        }
    }

    // The bar of selection mode: how many are selected, what the actions would take.
    Rectangle {
        id: bulkBar
        visible: vm.selecting
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        implicitHeight: barRow.implicitHeight + 20
        color: Theme.card
        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Theme.separator
        }
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 8
            Rectangle {
                implicitWidth: badge.implicitWidth + 20
                implicitHeight: badge.implicitHeight + 8
                radius: height / 2
                color: Theme.moraLight
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: vm.selectedCount
                    font.pixelSize: Theme.subheadline
                    font.bold: true
                    color: Theme.moraDark
                }
            }
            Text {
                visible: vm.enterHint !== ""
                text: vm.enterHint
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            AppButton {
                text: Tr.t("Ignore")
                enabled: vm.ignoreCount > 0 && !vm.bulkBusy
                onClicked: bulkIgnoreConfirm.open()
            }
            AppButton {
                role: "default"
                text: Tr.tIn("Mark entered", vm.enterCount === 1 ? "one" : "several")
                busy: vm.bulkBusy
                enabled: vm.enterCount > 0 && !vm.bulkBusy
                onClicked: vm.markSelectedEntered()
            }
        }
    }

    ConfirmDialog {
        id: ignoreConfirm
        title: "Ignore for Metrc?"
        message: Tr.t("This stays logged in Tilmora, but will be marked as not needed for Metrc reporting. You can still find it in history/logs.")
        confirmText: "Ignore"
        destructive: true
        onAccepted: vm.ignore(root.ignoreId)
    }
    ConfirmDialog {
        id: bulkIgnoreConfirm
        title: "Ignore selected for Metrc?"
        message: vm.bulkIgnoreMessage
        confirmText: "Ignore"
        destructive: true
        onAccepted: vm.ignoreSelected()
    }
    QueueOverrideSheet {
        id: overrideSheet
        reasonOk: function(text) { return vm.reasonOk(text) }
        busy: vm.busyId !== "" && vm.busyId === vm.overrideTarget
        blocked: vm.busyId !== ""
        failure: vm.overrideError
        onConfirmedReason: function(reason) { vm.markVerifiedWithOverride(vm.overrideTarget, reason) }
        onDismissed: vm.closeOverride()
    }
}
