pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tilmora

// The search results that replace the dashboard while the field holds text.
ColumnLayout {
    id: root
    property OverviewViewModel viewModel: null
    readonly property var groups: viewModel ? viewModel.searchGroups : []
    readonly property bool busy: viewModel !== null && viewModel.searching
    readonly property bool failed: viewModel !== null && viewModel.searchError

    spacing: 20

    BrandLoadingView {
        visible: root.busy && root.groups.length === 0
        variant: "compact"
        markSize: 48
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 40
        Layout.bottomMargin: 40
    }

    ColumnLayout {
        visible: !root.busy && root.groups.length === 0
        Layout.fillWidth: true
        Layout.topMargin: 20
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            symbol: root.failed ? "exclamationmark.triangle" : "magnifyingglass"
            color: Theme.secondaryText
            size: Math.round(Theme.body * 2.6)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: root.failed ? Tr.t("Couldn't search") : Tr.t("No matches")
            textFormat: Text.PlainText
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.slate
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.failed ? Tr.t("Something went wrong loading results. Try again.")
                              : Tr.t("Try a plant tag, a harvest name, or a space name.")
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            color: Theme.secondaryText
        }
        AppButton {
            visible: root.failed
            Layout.alignment: Qt.AlignHCenter
            symbol: "arrow.clockwise"
            text: Tr.t("Retry")
            onClicked: root.viewModel.retrySearch()
        }
    }

    LayoutRepeater {
        model: root.groups
        delegate: ColumnLayout {
            id: group
            required property var modelData
            Layout.fillWidth: true
            spacing: 10
            OverviewSectionHeader {
                Layout.fillWidth: true
                title: group.modelData.title
            }
            ListCard {
                Layout.fillWidth: true
                LayoutRepeater {
                    model: group.modelData.rows
                    delegate: ListRow {
                        required property var modelData
                        Layout.fillWidth: true
                        symbol: modelData.symbol
                        tint: Theme.tints[modelData.tint]
                        title: modelData.title
                        subtitle: modelData.subtitle
                        onClicked: root.viewModel.activate("openSearchHit", modelData.target)
                    }
                }
            }
        }
    }
}
