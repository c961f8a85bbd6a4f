import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The "Get set up" card: the open setup steps with their progress, a dismiss
// button, and "Skip" on the site-plan step.
Rectangle {
    id: root
    property OverviewViewModel viewModel: null
    readonly property var steps: viewModel ? viewModel.setupSteps : []
    readonly property int done: viewModel ? viewModel.setupDone : 0
    readonly property int total: viewModel ? viewModel.setupTotal : 0

    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: Theme.faded(Theme.mora, 0.06)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    text: Tr.t("Get set up")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.slate
                }
                Text {
                    Layout.fillWidth: true
                    text: root.viewModel ? root.viewModel.gettingStartedSubtitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.faded(Theme.slate, 0.55)
                }
            }
            PressableCard {
                Layout.alignment: Qt.AlignTop
                Accessible.name: Tr.t("Dismiss")
                onClicked: root.viewModel.dismissGettingStarted()
                contentItem: Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 14
                    color: Theme.faded(Theme.slate, 0.06)
                    Icon {
                        anchors.centerIn: parent
                        symbol: "xmark"
                        color: Theme.faded(Theme.slate, 0.4)
                        size: Theme.caption
                    }
                }
            }
        }

        RowLayout {
            visible: root.total >= 2
            Layout.fillWidth: true
            spacing: 10
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, root.total)
                value: root.done
                palette.highlight: Theme.mora
            }
            Text {
                text: root.done + "/" + root.total
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.faded(Theme.slate, 0.6)
            }
        }

        OverviewRows {
            Layout.fillWidth: true
            radius: 16
            Repeater {
                model: root.steps
                delegate: RowLayout {
                    id: step
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    OverviewRow {
                        Layout.fillWidth: true
                        symbol: step.modelData.symbol
                        title: step.modelData.title
                        subtitle: step.modelData.detail
                        subtitleColor: Theme.faded(Theme.slate, 0.55)
                        onClicked: root.viewModel.activate(step.modelData.target, step.modelData.argument)
                    }
                    Rectangle {
                        visible: step.modelData.canSkip
                        Layout.fillHeight: true
                        implicitWidth: skip.implicitWidth + 16
                        color: Theme.card
                        Button {
                            id: skip
                            anchors.centerIn: parent
                            flat: true
                            text: Tr.t("Skip")
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            palette.buttonText: Theme.faded(Theme.slate, 0.45)
                            onClicked: root.viewModel.skipSitePlanStep()
                        }
                    }
                }
            }
        }
    }
}
