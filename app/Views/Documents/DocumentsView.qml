pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The organization's document library: newest first, archived ones on request,
// each opening its detail sheet; uploading files with the permission.
Item {
    id: root

    DocumentsViewModel { id: vm; shown: root.visible }
    Component.onCompleted: vm.appear()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    AppFileDialog {
        id: fileDialog
        fileMode: FileChooser.OpenFiles
        filterLabel: "Documents"
        extensions: ["pdf", "png", "jpg", "jpeg", "heic", "tif", "tiff", "csv", "txt", "xlsx", "xls", "ods"]
        onAccepted: vm.uploadFiles(selectedFiles)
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
            FarmScopeMenu {}
            PageHeader {
                title: "Documents"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            Spinner { visible: vm.uploading }
            AppToolButton {
                visible: vm.canUpload
                enabled: !vm.uploading
                symbol: "plus"
                toolTip: Tr.t("Choose files")
                onClicked: fileDialog.open()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 32, 860)
                x: (scroll.availableWidth - width) / 2
                spacing: 12

                Item { implicitHeight: 2 }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== "" && vm.count > 0
                    text: vm.count > 0 ? vm.errorText : ""
                }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.uploadProblem !== ""
                    text: vm.uploadProblem
                }
                AppSwitch {
                    visible: vm.archivedCount > 0
                    text: Tr.t("Show archived") + " (" + vm.archivedCount + ")"
                    checked: vm.showArchived
                    onToggled: vm.showArchived = checked
                    font.pixelSize: Theme.footnote
                }
                ListCard {
                    Layout.fillWidth: true
                    visible: vm.rows.length > 0
                    LayoutRepeater {
                        model: vm.rows
                        delegate: ListRow {
                            id: row
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            separator: index > 0
                            opacity: modelData.archived ? 0.6 : 1
                            symbol: modelData.symbol
                            title: modelData.fileName
                            subtitle: modelData.detail
                            Accessible.name: modelData.fileName
                            onClicked: {
                                detailSheet.document = vm.document(modelData.id)
                                detailSheet.open()
                            }
                            StatusChip {
                                visible: row.modelData.archived
                                text: Tr.t("Archived")
                            }
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    visible: vm.count === 0
                    implicitHeight: Math.max(260, scroll.height - 80)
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
                        title: "Couldn't load documents"
                        description: vm.errorText
                        actionText: "Retry"
                        onAction: vm.reload()
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText === ""
                        symbol: "folder"
                        title: "No documents yet"
                        description: vm.canUpload
                                     ? Tr.t("Upload licenses, manifests, invoices, or lab results.")
                                     : Tr.t("Documents your team uploads will appear here.")
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    DocumentDetailSheet { id: detailSheet }
}
