import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// The signed-in person's notices, newest first: all or unread ones, a notice
// opened (handed to the screen that opened the inbox through `navigate`),
// marked read or unread, every one marked read, and the preferences sheet.
Item {
    id: root
    // A tapped notice: the opener decides where it leads.
    signal navigate(string kind, string entityType, string entityId)
    // A read state was written: the opener's unread badge is out of date.
    signal changed

    readonly property bool narrow: width < 640

    NotificationsInboxViewModel {
        id: vm
        shown: root.visible
        onNavigate: function(kind, entityType, entityId) { root.navigate(kind, entityType, entityId) }
        onChanged: root.changed()
    }
    Component.onCompleted: vm.load()
    // Back in view (from a notice's page, another tab or a covering screen):
    // notices that came or were read meanwhile show.
    property bool leftView: false
    onVisibleChanged: {
        if (!root.visible)
            root.leftView = true
        else if (root.leftView)
            vm.load()
    }

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // Made each time the sheet opens, so it loads when shown and starts afresh.
    Sheet {
        id: preferences
        preferredWidth: 620
        Loader {
            width: preferences.availableWidth
            active: preferences.visible
            sourceComponent: NotificationPreferencesView {
                onCloseRequested: preferences.close()
            }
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
                title: "Notifications"
                page: root
                Layout.fillWidth: true
                Layout.minimumWidth: implicitWidth
            }
            SegmentedSelector {
                visible: !root.narrow
                Layout.preferredWidth: 260
                model: [{ value: "all", label: "All" }, { value: "unread", label: vm.unreadLabel, translate: false }]
                currentValue: vm.filter
                onActivated: function(value) { vm.filter = value }
            }
            AppButton {
                visible: vm.unreadCount > 0
                text: Tr.t("Mark all read")
                role: "flat"
                busy: vm.markingAll
                enabled: !vm.markingAll
                onClicked: vm.markAllRead()
            }
            AppToolButton {
                symbol: "gearshape"
                toolTip: Tr.t("Notification preferences")
                onClicked: preferences.open()
            }
        }
        SegmentedSelector {
            visible: root.narrow
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 6
            model: [{ value: "all", label: "All" }, { value: "unread", label: vm.unreadLabel, translate: false }]
            currentValue: vm.filter
            onActivated: function(value) { vm.filter = value }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.notices
            // Rows are made only where they show, at once: a row made ahead in
            // the background is cancelled by its old index when a filter shrinks
            // the rows, which the view warns about.
            cacheBuffer: 0
            readonly property real columnWidth: Math.min(width - 32, 760)
            ScrollBar.vertical: ScrollBar {}
            KeepAtTop { list: list }
            onAtYEndChanged: if (atYEnd && count > 0) vm.loadMore()

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 12
                Item { implicitHeight: 2 }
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
                        visible: vm.loading && vm.notices.count === 0
                        variant: "compact"
                        markSize: 48
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText !== ""
                        spacing: 10
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "exclamationmark.triangle"
                            color: Theme.secondaryText
                            size: 36
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("Couldn't load notifications")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.headline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: vm.errorText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                        AppButton {
                            Layout.alignment: Qt.AlignHCenter
                            text: Tr.t("Retry")
                            role: "default"
                            onClicked: vm.load()
                        }
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText === ""
                        spacing: 8
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "bell.slash"
                            color: Theme.secondaryText
                            size: 36
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t(vm.emptyTitle)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.headline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("Announcements, reminders, and Metrc tasks show up here.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            footer: Item {
                width: list.width
                implicitHeight: vm.loadingMore ? 48 : 16
                Spinner {
                    anchors.centerIn: parent
                    visible: vm.loadingMore
                }
            }

            delegate: NoticeRow {
                width: list.columnWidth
                x: (list.width - width) / 2
                last: index === list.count - 1
                busy: vm.busyIds.indexOf(noticeId) >= 0
                onOpened: vm.tap(index)
                onMarked: function(read) { vm.markRead(noticeId, read) }
            }
        }
    }
}
