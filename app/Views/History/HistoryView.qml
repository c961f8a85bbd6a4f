import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// "History": what the team did, newest first, by farm, action and person, with
// the undo of moves, started harvests, stage changes and tag assignments.
Item {
    id: root

    HistoryViewModel {
        id: vm
        shown: root.visible
    }
    Component.onCompleted: vm.appear()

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
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            PageHeader {
                title: "History"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.rows
            // Rows made only where they show: a row made ahead in the background
            // is cancelled by its old index when a filter empties the rows,
            // which the view warns about.
            cacheBuffer: 0
            readonly property real columnWidth: Math.min(width - 32, 760)
            ScrollBar.vertical: ScrollBar {}
            KeepAtTop { list: list }

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 14
                Item { implicitHeight: 2 }
                FormSection {
                    Layout.fillWidth: true
                    PickerRow {
                        Layout.fillWidth: true
                        visible: vm.showFarmFilter
                        title: "Farm"
                        options: vm.farmChoices
                        currentValue: vm.farmFilter
                        onActivated: function(value) { vm.farmFilter = value }
                    }
                    PickerRow {
                        Layout.fillWidth: true
                        title: "Action"
                        options: vm.actionChoices
                        currentValue: vm.typeFilter
                        onActivated: function(value) { vm.typeFilter = value }
                    }
                    PickerRow {
                        Layout.fillWidth: true
                        visible: vm.memberChoices.length > 0
                        title: "Person"
                        options: vm.memberChoices
                        currentValue: vm.actorFilter
                        onActivated: function(value) { vm.actorFilter = value }
                    }
                }
                MessageBar {
                    Layout.fillWidth: true
                    visible: vm.flash !== ""
                    kind: "positive"
                    text: vm.flash
                    AppButton {
                        text: Tr.t("Dismiss")
                        role: "flat"
                        onClicked: vm.dismissFlash()
                    }
                }
                // Once entries show, a failed load is a red first line above them.
                ErrorLine {
                    Layout.fillWidth: true
                    text: list.count > 0 ? vm.errorText : ""
                }
                Item {
                    Layout.fillWidth: true
                    visible: list.count === 0
                    implicitHeight: 280
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading && vm.errorText === ""
                        variant: "compact"
                        markSize: 48
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText !== ""
                        spacing: 10
                        Text {
                            Layout.fillWidth: true
                            text: vm.errorText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.footnote
                            color: Theme.redText
                        }
                        AppButton {
                            Layout.alignment: Qt.AlignHCenter
                            text: Tr.t("Retry")
                            role: "secondary"
                            onClicked: vm.reload()
                        }
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText === ""
                        spacing: 8
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "clock.arrow.circlepath"
                            color: Theme.secondaryText
                            size: 36
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("No history matches these filters")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.headline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("Plant moves, stage changes, tag assignments, harvests, splits, and site plan publishes all appear here as your team works.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            delegate: T.AbstractButton {
                id: row
                required property int index
                required property string key
                required property string symbol
                required property bool destructive
                required property string sentence
                required property string note
                required property string meta
                required property string control
                width: list.columnWidth
                x: (list.width - width) / 2
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                focusPolicy: Qt.NoFocus
                padding: 12
                topPadding: 10
                bottomPadding: 10
                background: CardRowBackground {
                    first: row.index === 0
                    last: row.index === list.count - 1
                }
                contentItem: RowLayout {
                    spacing: 12
                    IconBubble {
                        Layout.alignment: Qt.AlignTop
                        symbol: row.symbol
                        tint: row.destructive ? Theme.red : Theme.mora
                        size: 32
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            // Built from escaped names: only the actor's bold is markup.
                            text: row.sentence
                            textFormat: Text.StyledText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.footnote
                            color: Theme.text
                        }
                        TranslatedNote {
                            Layout.fillWidth: true
                            visible: row.note !== ""
                            text: row.note
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: row.meta !== ""
                            text: row.meta
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption2
                            color: Theme.secondaryText
                        }
                    }
                    StatusChip {
                        Layout.alignment: Qt.AlignTop
                        visible: row.control === "undone"
                        text: Tr.t("Undone")
                        color: Theme.faded(Theme.slate, 0.1)
                        foreground: Theme.secondaryText
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignTop
                        visible: row.control === "undo"
                        text: Tr.t("Undo")
                        symbol: "arrow.uturn.backward"
                        role: "secondary"
                        enabled: !vm.previewBusy && !vm.undoBusy
                        onClicked: {
                            vm.openUndo(row.key)
                            undoSheet.open()
                        }
                    }
                    // A quiet capsule that explains itself when clicked.
                    AbstractButton {
                        id: cantUndo
                        Layout.alignment: Qt.AlignTop
                        visible: row.control === "cantUndo"
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: Tr.t("Can't undo")
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.faded(Theme.slate, cantUndo.hovered || cantUndo.down ? 0.13 : 0.07)
                            FocusFrame {
                                control: cantUndo
                                controlRadius: parent.radius
                            }
                        }
                        contentItem: Row {
                            spacing: 3
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: Tr.t("Can't undo")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption2
                                color: Theme.secondaryText
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "info.circle"
                                size: Theme.caption2
                                color: Theme.secondaryText
                            }
                        }
                        onClicked: {
                            vm.showBlocked(row.key)
                            blockedDialog.open()
                        }
                    }
                }
            }

            footer: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: Tr.t("Everything your team has done, newest first. Moves, started harvests, stage changes, and tag assignments can be undone while it's still safe.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                AppButton {
                    Layout.fillWidth: true
                    visible: vm.hasMore
                    text: Tr.t("Show older history")
                    role: "secondary"
                    busy: vm.loadingMore
                    enabled: !vm.loadingMore
                    onClicked: vm.loadMore()
                }
                Item { implicitHeight: 24 }
            }
        }
    }

    ConfirmDialog {
        id: blockedDialog
        title: "Why can't this be undone?"
        message: vm.blockedReason
        showCancel: false
        onClosed: vm.clearBlocked()
    }

    Sheet {
        id: undoSheet
        preferredWidth: 520
        working: vm.undoBusy
        onDismissed: if (!vm.undoBusy) vm.closeUndo()
        Connections {
            target: vm
            function onUndoChanged() {
                if (!vm.undoOpen && undoSheet.opened)
                    undoSheet.close()
            }
        }
        contentItem: ColumnLayout {
            spacing: 0
            SheetBar {
                Layout.fillWidth: true
                title: vm.undoTitle
                confirmText: vm.undoConfirmLabel
                confirmEnabled: vm.canConfirmUndo
                busy: vm.undoBusy
                destructive: true
                onCancelled: {
                    vm.closeUndo()
                    undoSheet.close()
                }
                onConfirmed: vm.confirmUndo()
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 20
                spacing: 10
                RowLayout {
                    visible: vm.undoState === "checking"
                    spacing: 10
                    Spinner {}
                    Text {
                        text: Tr.t("Checking what will revert…")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: vm.undoState === "ready"
                    text: Tr.t("Exactly what this undo will change:")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }
                LayoutRepeater {
                    model: vm.undoState === "ready" ? vm.undoBullets : []
                    delegate: Text {
                        required property string modelData
                        Layout.fillWidth: true
                        text: "• " + modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.text
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: vm.undoState === "ready"
                    text: vm.undoWarning
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.redText
                }
                // A failed undo shows why in the ready sheet too; a blocked one shows only this.
                Text {
                    Layout.fillWidth: true
                    visible: vm.undoState === "blocked" || vm.undoError !== ""
                    text: vm.undoError !== "" ? vm.undoError : Tr.t("This entry can't be undone.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    color: Theme.redText
                }
            }
        }
    }
}
