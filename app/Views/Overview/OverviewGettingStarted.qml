pragma ComponentBehavior: Bound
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
                    color: Theme.secondaryText
                }
            }
            AppToolButton {
                Layout.alignment: Qt.AlignTop
                symbol: "xmark"
                iconColor: Theme.secondaryText
                iconSize: Theme.iconSize
                toolTip: Tr.t("Dismiss")
                onClicked: root.viewModel.dismissGettingStarted()
            }
        }

        RowLayout {
            visible: root.total >= 2
            Layout.fillWidth: true
            spacing: 10
            AppProgressBar {
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, root.total)
                value: root.done
                color: Theme.mora
            }
            Text {
                text: root.done + "/" + root.total
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.secondaryText
            }
        }

        ListCard {
            Layout.fillWidth: true
            radius: 16
            LayoutRepeater {
                model: root.steps
                delegate: ListRow {
                    id: step
                    required property var modelData
                    Layout.fillWidth: true
                    symbol: step.modelData.symbol
                    title: step.modelData.title
                    subtitle: step.modelData.detail
                    onClicked: root.viewModel.activate(step.modelData.target, step.modelData.argument)
                    AppButton {
                        visible: step.modelData.canSkip
                        role: "flat"
                        text: Tr.t("Skip")
                        font.pixelSize: Theme.caption
                        onClicked: root.viewModel.skipSitePlanStep()
                    }
                }
            }
        }
    }
}
