pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Metrc prep": one farm's Metrc deadlines, today's progress and the prep
// checklist, ticked by whoever may update compliance; a link to the harvests
// ready to finish, and the note that Tilmora never submits to Metrc.
Item {
    id: root
    property string premisesId: ""
    property string farmName: ""
    // Tiles with a count open the Metrc queue tab.
    property bool opensQueue: true

    ComplianceChecklistViewModel {
        id: vm
        shown: root.visible
        premisesId: root.premisesId
    }
    Component.onCompleted: vm.load()

    function close() {
        if (root.StackView.view && root.StackView.index > 0)
            root.StackView.view.pop()
    }
    function openQueue() {
        root.close()
        Router.selectTab("queue")
    }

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
            spacing: 8
            PageHeader {
                title: "Metrc prep"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                symbol: "arrow.clockwise"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            AppButton {
                visible: root.StackView.view !== null && root.StackView.index > 0
                role: "flat"
                text: Tr.t("Done")
                font.weight: Font.DemiBold
                onClicked: root.close()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: page
                width: Math.min(scroll.availableWidth - 32, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 18

                Item { implicitHeight: 2 }
                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.errorText
                }

                FormSection {
                    visible: vm.hasSummary
                    header: root.farmName === "" ? "Today" : ""
                    Text {
                        visible: root.farmName !== ""
                        text: root.farmName
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        ComplianceSummaryTile {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            value: vm.overdueCount
                            label: Tr.tIn("Overdue", vm.overdueCount === 1 ? "one" : "count")
                            symbol: "exclamationmark.triangle.fill"
                            tint: Theme.tints[vm.tileTint("overdue", vm.overdueCount)]
                            actionable: root.opensQueue && vm.overdueCount > 0
                            onClicked: root.openQueue()
                        }
                        ComplianceSummaryTile {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            value: vm.dueSoonCount
                            label: Tr.t("Due 48h")
                            symbol: "clock.fill"
                            tint: Theme.tints[vm.tileTint("dueSoon", vm.dueSoonCount)]
                            actionable: root.opensQueue && vm.dueSoonCount > 0
                            onClicked: root.openQueue()
                        }
                        ComplianceSummaryTile {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            value: vm.openCount
                            label: Tr.t("Open")
                            symbol: "tray.full.fill"
                            tint: Theme.tints[vm.tileTint("open", vm.openCount)]
                            actionable: root.opensQueue && vm.openCount > 0
                            onClicked: root.openQueue()
                        }
                    }
                }

                FormSection {
                    visible: vm.hasSummary
                    RowLayout {
                        visible: vm.nextDeadline !== ""
                        Layout.fillWidth: true
                        spacing: 10
                        Icon { symbol: "calendar"; color: Theme.secondaryText; size: Theme.subheadline }
                        Text {
                            text: Tr.t("Next deadline")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            text: vm.nextDeadline
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                text: Tr.t("Today's prep tasks")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Medium
                                color: Theme.secondaryText
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                text: vm.checklistDone + "/" + vm.checklistTotal
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Bold
                                color: Theme.tintTexts[vm.progressTint]
                            }
                        }
                        Rectangle {
                            id: track
                            Layout.fillWidth: true
                            implicitHeight: 7
                            radius: 3.5
                            color: Theme.faded(Theme.warmNeutral, 0.5)
                            Rectangle {
                                height: parent.height
                                radius: parent.radius
                                width: Math.min(track.width, Math.max(6, vm.progressFraction * track.width))
                                color: Theme.tints[vm.progressTint]
                            }
                        }
                    }
                }

                FormSection {
                    visible: vm.items.length > 0
                    header: "Prep checklist"
                    footer: vm.canUpdate ? ""
                                         : "You don't have permission to update this checklist — ask someone with compliance-update access."
                    LayoutRepeater {
                        model: vm.items
                        ChecklistRow {
                            required property var modelData
                            item: modelData
                            busy: vm.busyKey === modelData.templateKey
                            enabled: vm.canUpdate && vm.busyKey === ""
                            onClicked: vm.toggle(modelData.templateKey)
                        }
                    }
                }

                FormSection {
                    visible: vm.items.length === 0 && !vm.loading
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        IconBubble { symbol: "checkmark.seal.fill"; tint: Theme.mora; size: 32 }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("No prep tasks scheduled for today.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                    }
                }

                BrandLoadingView {
                    Layout.alignment: Qt.AlignHCenter
                    visible: vm.loading && vm.items.length === 0
                    variant: "compact"
                    markSize: 48
                }

                ListCard {
                    Layout.fillWidth: true
                    ListRow {
                        symbol: "checkmark.seal"
                        tint: Theme.mora
                        title: Tr.t("Finish processed harvests")
                        onClicked: Router.push("FinishHarvestsView", { scopedPremisesId: root.premisesId })
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Tilmora never submits to Metrc. This checklist organizes the manual entry you do directly in Metrc, and the deadlines above reflect California's 3-calendar-day cultivation reporting rule.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
                Item { implicitHeight: 16 }
            }
        }
    }
}
