pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One count: header, progress and completion while it is open, every space
// with its expected and counted plants, the discrepancies once it is completed,
// and its summary copied or saved as text.
Item {
    id: root
    required property string sessionId

    CountSessionDetailViewModel {
        id: vm
        shown: root.visible
        sessionId: root.sessionId
    }
    Component.onCompleted: vm.load()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ResolveDiscrepancySheet {
        id: resolveSheet
        onResolved: vm.loadDiscrepancies()
    }

    AppFileDialog {
        id: saveDialog
        fileMode: FileChooser.SaveFile
        defaultSuffix: "txt"
        filterLabel: "Text files"
        extensions: ["txt"]
        onChosen: file => vm.saveSummary(file)
    }

    AppMenu {
        id: shareMenu
        AppMenuItem {
            text: Tr.t("Copy summary")
            symbol: "doc.on.doc"
            onTriggered: vm.copySummary()
        }
        AppMenuItem {
            text: Tr.t("Save as text...")
            symbol: "square.and.arrow.down"
            onTriggered: saveDialog.open()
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
                title: "Count"
                page: root
            }
            AppToolButton {
                id: shareButton
                visible: vm.hasSession
                symbol: "square.and.arrow.up"
                toolTip: Tr.t("Share summary")
                onClicked: shareMenu.openUnder(shareButton, 0)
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
                    text: vm.errorText
                    symbol: "exclamationmark.triangle"
                }
                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.flash
                    color: Theme.moraText
                    symbol: "checkmark.circle.fill"
                }

                BrandLoadingView {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    visible: vm.loading
                    variant: "compact"
                    markSize: 48
                }

                // Header
                ColumnLayout {
                    visible: !vm.loading && vm.hasSession
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: vm.session.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.title2
                        font.weight: Font.Bold
                        color: Theme.text
                    }
                    RowLayout {
                        spacing: 8
                        StatusChip {
                            text: Tr.t(Format.chipLabel(vm.status))
                            color: vm.status === "completed" ? Theme.moraLight : Theme.faded(Theme.amber, 0.25)
                            foreground: vm.status === "completed" ? Theme.moraDark : Theme.text
                        }
                        Text {
                            visible: (vm.session.farmName || "") !== ""
                            text: vm.session.farmName || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                    TranslatedNote {
                        visible: (vm.session.notes || "") !== ""
                        Layout.fillWidth: true
                        text: vm.session.notes || ""
                        font.pixelSize: Theme.subheadline
                        color: Theme.text
                    }
                }

                // Progress, while the count is open.
                Rectangle {
                    visible: !vm.loading && vm.entriesLoaded && vm.status === "in_progress"
                    Layout.fillWidth: true
                    implicitHeight: progress.implicitHeight + 32
                    radius: 16
                    color: Theme.card
                    border.color: Theme.faded(Theme.warmNeutral, 0.6)
                    ColumnLayout {
                        id: progress
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 10
                        Text {
                            text: vm.countedCount + "/" + vm.entryCount + " " + Tr.t("spaces counted")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Rectangle {
                            id: track
                            Layout.fillWidth: true
                            implicitHeight: 6
                            radius: 3
                            color: Theme.faded(Theme.mora, 0.15)
                            Accessible.role: Accessible.ProgressBar
                            Rectangle {
                                width: track.width * vm.countedCount / Math.max(1, vm.entryCount)
                                height: parent.height
                                radius: 3
                                color: Theme.mora
                            }
                        }
                        AppButton {
                            visible: vm.canComplete
                            Layout.fillWidth: true
                            role: vm.allCounted ? "default" : "secondary"
                            symbol: "checkmark.seal"
                            text: Tr.t("Complete count")
                            busy: vm.completing
                            enabled: vm.allCounted && !vm.completing
                            onClicked: completeConfirm.open()
                        }
                        Text {
                            visible: vm.canComplete && !vm.allCounted
                            text: Tr.t("Count every space before completing.")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                }

                // Every space of the count.
                Rectangle {
                    visible: !vm.loading && vm.entriesLoaded
                    Layout.fillWidth: true
                    implicitHeight: entriesColumn.implicitHeight
                    radius: 16
                    color: Theme.card
                    border.color: Theme.faded(Theme.warmNeutral, 0.6)
                    ColumnLayout {
                        id: entriesColumn
                        width: parent.width
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.margins: 14
                            Text {
                                Layout.fillWidth: true
                                text: Tr.t("Space")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Text {
                                Layout.preferredWidth: 60
                                horizontalAlignment: Text.AlignRight
                                text: Tr.t("Expected")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Text {
                                Layout.preferredWidth: 120
                                horizontalAlignment: Text.AlignRight
                                text: Tr.t("Counted")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
                        Text {
                            visible: vm.entryCount === 0
                            Layout.margins: 14
                            text: Tr.t("No spaces in this count.")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                        LayoutRepeater {
                            model: vm.entryIds
                            delegate: CountEntryRow {
                                required property var modelData
                                Layout.fillWidth: true
                                entryId: modelData
                                editable: vm.editable
                                model: vm
                            }
                        }
                    }
                }

                CountDiscrepanciesSection {
                    visible: !vm.loading && vm.entriesLoaded && vm.showsDiscrepancies
                    Layout.fillWidth: true
                    model: vm
                    onResolveRequested: (id) => resolveSheet.present(vm.discrepancyInputs(id))
                }

                Item { implicitHeight: 16 }
            }
        }
    }

    ConfirmDialog {
        id: completeConfirm
        title: "Complete count?"
        message: (vm.mismatchCount === 1 ? Tr.t("1 counted space doesn't match what was expected.") + " "
                  : vm.mismatchCount > 1 ? Tr.t(vm.mismatchCount + " counted spaces don't match what was expected.") + " "
                  : "")
                 + Tr.t("Completing records the count and its discrepancies. Counts can't be changed afterwards.")
        confirmText: "Complete count"
        onAccepted: vm.complete()
    }
}
