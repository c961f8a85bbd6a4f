import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The signed-in root: the permitted tabs as a sidebar on wide windows and
// as a tab bar on narrow ones, the selected tab's stack of pages, and the
// one-time presentations (move prompt, welcome slides, release notes).
Item {
    id: root

    RootViewModel {
        id: model
        userId: AppModel.userId
    }
    Binding {
        target: Router
        property: "permissions"
        value: AppModel.permissions
    }

    readonly property bool wide: width >= 720
    // An organization switch or a crew hand-over rebuilds every screen.
    readonly property string identity: AppModel.orgId + "#" + AppModel.sessionEpoch

    Component.onCompleted: model.appear()
    Component.onDestruction: Router.rootDidHide()

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Repeater {
        model: [root.identity]
        delegate: RowLayout {
            width: root.width
            height: root.height
            spacing: 0

            // Sidebar
            Rectangle {
                visible: root.wide
                Layout.fillHeight: true
                Layout.preferredWidth: 210
                Layout.minimumWidth: 190
                Layout.maximumWidth: 260
                color: Theme.faded(Theme.warmNeutral, Theme.dark ? 0.5 : 0.35)

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    anchors.topMargin: 18
                    spacing: 2
                    Text {
                        text: "Tilmora"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.title3
                        font.weight: Font.Bold
                        color: Theme.text
                        Layout.leftMargin: 10
                        Layout.bottomMargin: 12
                    }
                    LayoutRepeater {
                        model: Router.visibleTabs
                        delegate: SidebarRow {
                            required property string modelData
                            tab: modelData
                            Layout.fillWidth: true
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        implicitHeight: 1
                        color: Theme.separator
                    }
                    SidebarRow {
                        tab: "settings"
                        Layout.fillWidth: true
                    }
                    Item { Layout.fillHeight: true }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                // Each tab keeps its own stack: a tab is built on its first visit and
                // keeps the pages pushed on it while another tab is shown.
                Item {
                    id: stacks
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Repeater {
                        model: Router.visibleTabs.concat(["settings"])
                        delegate: Loader {
                            id: tabStack
                            required property string modelData
                            readonly property bool current: modelData === Router.tab
                            property bool visited: false
                            width: stacks.width
                            height: stacks.height
                            visible: current
                            active: visited
                            onCurrentChanged: if (current) visited = true
                            Component.onCompleted: if (current) visited = true
                            sourceComponent: StackView {
                                id: stack
                                // A root screen that opens a deep link as it is made asks for a
                                // page while its own push runs: that page follows right after.
                                property bool starting: true
                                Component.onCompleted: {
                                    const url = Router.rootViewUrl(tabStack.modelData)
                                    if (url !== "")
                                        push(url)
                                    else
                                        push(notBuilt, { title: Router.titleOf(tabStack.modelData),
                                                         symbol: Router.symbolOf(tabStack.modelData) })
                                    starting = false
                                }
                                Connections {
                                    target: Router
                                    enabled: tabStack.current
                                    function onPushRequested(url, properties) {
                                        // Only the stack of the tab shown now: while tabs switch, the one
                                        // left may still count as current for a moment.
                                        if (Router.tab !== tabStack.modelData)
                                            return
                                        if (stack.starting)
                                            // Qt.callLater is a function; qmllint 6.4 reads it as a JSValue property.
                                            Qt.callLater(stack.push, url, properties) // qmllint disable type
                                        else
                                            stack.push(url, properties)
                                    }
                                    function onPopToRootRequested() {
                                        if (Router.tab === tabStack.modelData)
                                            stack.pop(null)
                                    }
                                }
                            }
                        }
                    }
                }

                // Tab bar on narrow windows: equal-width tabs under a divider.
                Rectangle {
                    visible: !root.wide
                    Layout.fillWidth: true
                    implicitHeight: tabRow.implicitHeight + 8
                    color: Theme.card
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        height: 1
                        color: Theme.separator
                    }
                    Row {
                        id: tabRow
                        readonly property var tabs: Router.visibleTabs.concat(["settings"])
                        x: 4
                        y: 5
                        width: parent.width - 8
                        Repeater {
                            model: tabRow.tabs
                            delegate: TabBarButton {
                                required property string modelData
                                tab: modelData
                                width: tabRow.width / tabRow.tabs.length
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: notBuilt
        NotBuiltView {}
    }

    Cover {
        id: welcome
        visible: model.showWelcome
        // The slides are made once the cover is shown at its size: a pager
        // laid out at no width keeps the wrong page and draws none.
        Loader {
            anchors.fill: parent
            focus: true
            active: welcome.visible && welcome.width > 0
            sourceComponent: WelcomeView {
                onDone: model.welcomeDone()
            }
        }
    }

    Sheet {
        id: whatsNew
        visible: model.showWhatsNew
        height: Math.min(620, parent ? parent.height - 48 : 620)
        onDismissed: model.whatsNewDismissed()
        WhatsNewSheet {
            anchors.fill: parent
            release: model.currentRelease
            onDone: whatsNew.close()
        }
    }

    ConfirmDialog {
        visible: model.showMacInstallPrompt
        title: "Install Tilmora in Applications?"
        message: Tr.t("Updates replace the same app only when Tilmora lives in Applications. Running from Downloads creates duplicate icons (Tilmora 2, 3, …).")
        confirmText: "Move to Applications"
        cancelText: "Not Now"
        onAccepted: model.installAccepted()
        onRejected: model.installDeclined()
    }

    ConfirmDialog {
        visible: model.macInstallError !== ""
        title: "Couldn't install"
        message: model.macInstallError
        showCancel: false
        onClosed: model.clearInstallError()
    }
}
