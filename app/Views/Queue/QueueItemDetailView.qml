pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One Metrc entry task: the values to type into Metrc, where the two-person
// control stands, the actions the acting person may take, and the worksheet.
Item {
    id: root
    required property string itemId

    QueueItemDetailViewModel {
        id: vm
        itemId: root.itemId
        shown: root.visible
        onOverrideDone: overrideSheet.close()
        onShareChanged: if (vm.sharePath !== "") shareDialog.open()
    }
    Component.onCompleted: vm.load()
    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }
    readonly property var v: vm.view

    function chipColor(status) {
        if (status === "ready_for_entry") return Theme.faded(Theme.amber, 0.3)
        if (status === "correction_required") return Theme.faded(Theme.red, 0.15)
        if (status === "missing_information") return Theme.warmNeutral
        return Theme.moraLight
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PageHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            title: root.v.title !== undefined ? root.v.title : ""
            translateTitle: false
            page: root
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: Math.min(scroll.availableWidth - 32, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 16

                Item { implicitHeight: 4 }
                // Before the task is read; once it is, the line stands by the actions.
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== "" && !vm.loaded
                    text: vm.errorText
                }
                BrandLoadingView {
                    Layout.alignment: Qt.AlignHCenter
                    visible: vm.loading
                    variant: "compact"
                    markSize: 48
                }

                // Header.
                FormSection {
                    visible: vm.loaded
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            Icon {
                                visible: root.v.overdue === true
                                symbol: "exclamationmark.triangle.fill"
                                color: Theme.redText
                                size: 18
                            }
                            Text {
                                Layout.fillWidth: true
                                text: root.v.title !== undefined ? root.v.title : ""
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.title3
                                font.bold: true
                                color: Theme.text
                            }
                            StatusChip {
                                text: root.v.statusLabel !== undefined ? root.v.statusLabel : ""
                                color: root.chipColor(root.v.status)
                                foreground: Theme.moraDark
                            }
                        }
                        Text {
                            visible: root.v.missingLine !== undefined && root.v.missingLine !== ""
                            Layout.fillWidth: true
                            text: root.v.missingLine !== undefined ? root.v.missingLine : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.amberText
                        }
                    }
                }

                FormSection {
                    visible: vm.loaded
                    Layout.fillWidth: true
                    header: "Summary"
                    LayoutRepeater {
                        model: root.v.summary !== undefined ? root.v.summary : []
                        delegate: QueueDetailRow {
                            required property var modelData
                            Layout.fillWidth: true
                            label: modelData.label
                            value: modelData.value
                            alert: modelData.alert
                        }
                    }
                }

                FormSection {
                    visible: root.v.ignored === true
                    Layout.fillWidth: true
                    header: "Ignored for Metrc"
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 10
                        Icon {
                            Layout.alignment: Qt.AlignTop
                            symbol: "eye.slash.fill"
                            color: Theme.secondaryText
                            size: 18
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: root.v.ignoredLine !== undefined ? root.v.ignoredLine : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Medium
                                color: Theme.text
                            }
                            Text {
                                Layout.fillWidth: true
                                text: Tr.t("Marked not needed for Metrc. Still logged in Tilmora history.")
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                }

                FormSection {
                    visible: root.v.values !== undefined && root.v.values.length > 0
                    Layout.fillWidth: true
                    header: "Values to enter in Metrc"
                    LayoutRepeater {
                        model: root.v.values !== undefined ? root.v.values : []
                        delegate: QueueDetailRow {
                            required property var modelData
                            Layout.fillWidth: true
                            label: modelData.label
                            value: modelData.value
                            selectable: true
                        }
                    }
                }

                FormSection {
                    visible: root.v.plantsLine !== undefined && root.v.plantsLine !== ""
                    Layout.fillWidth: true
                    header: "Plants"
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 8
                        RowLayout {
                            spacing: 8
                            Icon { symbol: "leaf"; color: Theme.moraText; size: 16 }
                            Text {
                                Layout.fillWidth: true
                                text: root.v.plantsLine !== undefined ? root.v.plantsLine : ""
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.subheadline
                                color: Theme.text
                            }
                        }
                        AppButton {
                            id: tagsToggle
                            property bool open: false
                            visible: root.v.assignedCount > 0
                            role: "flat"
                            text: Tr.t("Assigned tags") + " (" + root.v.assignedCount + ")"
                            onClicked: open = !open
                        }
                        TextEdit {
                            visible: tagsToggle.open && root.v.assignedCount > 0
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            text: root.v.assignedTags !== undefined ? root.v.assignedTags : ""
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.family: "monospace"
                            font.pixelSize: 11
                            color: Theme.text
                        }
                    }
                }

                FormSection {
                    visible: vm.loaded
                    Layout.fillWidth: true
                    header: "Dual-control workflow"
                    QueueControlRow {
                        Layout.fillWidth: true
                        symbol: root.v.entered === true ? "checkmark.circle.fill" : "circle"
                        tint: root.v.entered === true ? Theme.moraText : Theme.secondaryText
                        title: Tr.t("Entered into Metrc")
                        caption: root.v.enteredCaption !== undefined ? root.v.enteredCaption : ""
                    }
                    QueueControlRow {
                        Layout.fillWidth: true
                        symbol: root.v.verified === true ? "checkmark.shield.fill" : "shield"
                        tint: root.v.verified === true ? Theme.moraText : Theme.secondaryText
                        title: Tr.t("Verified by a second person")
                        caption: root.v.verifiedCaption !== undefined ? root.v.verifiedCaption : ""
                    }
                    QueueControlRow {
                        visible: root.v.overrideReason !== undefined && root.v.overrideReason !== ""
                        Layout.fillWidth: true
                        symbol: "exclamationmark.shield.fill"
                        tint: Theme.amberText
                        title: Tr.t("Separation-of-duty override")
                        caption: root.v.overrideReason !== undefined ? root.v.overrideReason : ""
                    }
                }

                // Where the person pressed: a refusal reads beside the actions (or
                // where they were, once the task read again offers none).
                ErrorLine {
                    objectName: "queueEntryRefusal"
                    Layout.fillWidth: true
                    visible: vm.errorText !== "" && vm.loaded
                    text: vm.errorText
                }
                FormSection {
                    visible: root.v.canEnter === true || root.v.canVerify === true || root.v.canIgnore === true
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 10
                        AppButton {
                            visible: root.v.canEnter === true
                            enabled: vm.busyKey === ""
                            busy: vm.busyKey === "manually_entered_at"
                            role: "default"
                            text: Tr.t("I entered this in Metrc")
                            onClicked: vm.mark("manually_entered_at")
                        }
                        AppButton {
                            visible: root.v.canVerify === true && root.v.isOwnEntry !== true
                            enabled: vm.busyKey === ""
                            busy: vm.busyKey === "verified_at"
                            text: Tr.t("Verify entry")
                            onClicked: vm.mark("verified_at")
                        }
                        ColumnLayout {
                            visible: root.v.canVerify === true && root.v.isOwnEntry === true
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                text: Tr.t("Verify entry")
                                font.pixelSize: Theme.body
                                color: root.v.canOverride === true ? Theme.text : Theme.secondaryText
                            }
                            Text {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: root.v.canOverride === true
                                      ? Tr.t("You entered this item — verifying it yourself requires a documented separation-of-duty override.")
                                      : Tr.t("Needs a second team member with verification permission to review this entry — you don't hold override rights to verify your own entries.")
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                            AppButton {
                                visible: root.v.canOverride === true
                                enabled: vm.busyKey === ""
                                busy: vm.busyKey === "verified_at"
                                text: Tr.t("Verify anyway (override)")
                                onClicked: overrideSheet.open()
                            }
                        }
                        AppButton {
                            visible: root.v.canIgnore === true
                            enabled: vm.busyKey === ""
                            busy: vm.busyKey === "status"
                            role: "destructiveOutline"
                            text: Tr.t("Ignore for Metrc")
                            onClicked: ignoreConfirm.open()
                        }
                    }
                }

                FormSection {
                    visible: vm.loaded
                    Layout.fillWidth: true
                    header: "Download"
                    Flow {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 8
                        Repeater {
                            model: [
                                { format: "pdf", label: "PDF worksheet", symbol: "doc.richtext" },
                                { format: "csv", label: "CSV spreadsheet", symbol: "tablecells" },
                                { format: "jpeg", label: "JPEG image", symbol: "photo" }
                            ]
                            delegate: AppButton {
                                required property var modelData
                                symbol: modelData.symbol
                                text: Tr.t(modelData.label)
                                enabled: vm.busyKey === ""
                                busy: vm.busyKey === modelData.format
                                onClicked: vm.exportAs(modelData.format)
                            }
                        }
                    }
                }
                Item { implicitHeight: 16 }
            }
        }
    }

    ConfirmDialog {
        id: ignoreConfirm
        title: "Ignore for Metrc?"
        message: Tr.t("This stays logged in Tilmora, but will be marked as not needed for Metrc reporting. You can still find it in history/logs.")
        confirmText: "Ignore"
        destructive: true
        onAccepted: vm.ignore()
    }
    QueueOverrideSheet {
        id: overrideSheet
        reasonOk: function(text) { return vm.reasonOk(text) }
        busy: vm.busyKey === "verified_at"
        failure: vm.errorText
        onConfirmedReason: function(reason) { vm.mark("verified_at", reason) }
    }
    QueueShareDialog {
        id: shareDialog
        fileName: vm.shareFileName
        problem: vm.shareProblem
        onSaveCopy: saveDialog.open()
        onOpenFile: vm.openShared()
        onShowFolder: vm.showSharedFolder()
        onClosed: vm.clearShare()
    }
    AppFileDialog {
        id: saveDialog
        fileMode: FileChooser.SaveFile
        suggestedName: vm.shareFileName
        onChosen: file => vm.saveCopy(file)
    }
}
