import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One certificate: countdown and 90-day gauge, its details, its document, and
// (with the keys) renewing, editing and deleting it. `changed` runs after a
// renewal, an edit or a deletion, before the sheet closes.
Sheet {
    id: root
    property var certificate: ({})
    signal changed

    preferredWidth: 560
    working: detail.documentBusy

    CertificateDetailModel {
        id: detail
        certificate: root.certificate
        onPreviewReady: function(localPath, fileName) {
            previewSheet.localPath = localPath
            previewSheet.fileName = fileName
            previewSheet.open()
        }
        onRemoved: root.finish()
    }
    onOpened: detail.loadBuildingName()

    function finish() {
        root.changed()
        root.close()
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: root.certificate.title || ""
            cancelText: "Done"
            confirmText: detail.canUpdate ? "Renew" : ""
            onCancelled: root.close()
            onConfirmed: { renewSheet.certificate = root.certificate; renewSheet.open() }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        SheetScrollView {
            maximumHeight: 640
            spacing: 18
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                spacing: 18

                FormSection {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: Tr.t(detail.countdown)
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.headline
                                font.weight: Font.DemiBold
                                color: Theme.tintTexts[detail.tint]
                            }
                            StatusChip { text: Tr.t((root.certificate.status || "").replace(/_/g, " ")) }
                        }
                        Rectangle {
                            id: track
                            visible: detail.gauge >= 0
                            Layout.fillWidth: true
                            implicitHeight: 10
                            radius: 5
                            color: Theme.faded(Theme.warmNeutral, 0.5)
                            Rectangle {
                                width: Math.max(track.width * Math.max(detail.gauge, 0), 8)
                                height: parent.height
                                radius: 5
                                color: Theme[detail.tint]
                            }
                        }
                    }
                }

                FormSection {
                    LayoutRepeater {
                        model: detail.leadRows
                        delegate: CertificateFieldRow {
                            required property var modelData
                            label: modelData.label
                            value: modelData.translate ? Tr.t(modelData.shown) : modelData.shown
                        }
                    }
                    CertificateFieldRow {
                        visible: detail.hasBuilding && !detail.buildingLoadFailed
                        label: "Building"
                        value: detail.buildingName !== "" ? detail.buildingName : "\u2026"
                    }
                    RowLayout {
                        visible: detail.hasBuilding && detail.buildingLoadFailed
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            text: Tr.t("Building")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            text: Tr.t("Couldn't load")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            color: Theme.redText
                        }
                        AppButton {
                            text: Tr.t("Retry")
                            role: "flat"
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            onClicked: detail.loadBuildingName()
                        }
                    }
                    LayoutRepeater {
                        model: detail.rows
                        delegate: CertificateFieldRow {
                            required property var modelData
                            label: modelData.label
                            value: modelData.translate ? Tr.t(modelData.shown) : modelData.shown
                        }
                    }
                    CertificateFieldRow {
                        visible: (root.certificate.notes || "") !== ""
                        label: "Notes"
                        value: root.certificate.notes || ""
                        note: true
                    }
                }

                FormSection {
                    visible: !!root.certificate.attachment_id
                    AppButton {
                        Layout.fillWidth: true
                        text: Tr.t("View document")
                        symbol: "doc.richtext"
                        role: "secondary"
                        busy: detail.documentBusy
                        enabled: !detail.documentBusy
                        onClicked: detail.openDocument()
                    }
                }
                FormSection {
                    visible: detail.canUpdate
                    AppButton {
                        Layout.fillWidth: true
                        text: Tr.t("Edit reminders & expiration")
                        symbol: "calendar.badge.clock"
                        role: "secondary"
                        onClicked: { editSheet.certificate = root.certificate; editSheet.open() }
                    }
                }
                FormSection {
                    visible: detail.canDelete
                    footer: "Permanently removes this certificate. Renewal history and the audit trail are kept."
                    AppButton {
                        Layout.fillWidth: true
                        text: Tr.t("Delete certificate")
                        symbol: "trash"
                        role: "destructiveOutline"
                        enabled: !detail.documentBusy
                        onClicked: confirmDelete.open()
                    }
                }
                Item { implicitHeight: 4 }
            }
        }
        ErrorLine {
            text: detail.errorText
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.bottomMargin: 16
        }
    }

    ConfirmDialog {
        id: confirmDelete
        title: "Delete certificate?"
        message: Tr.format("{0} will be removed. This can't be undone.", "\u201c" + (root.certificate.title || "") + "\u201d")
        confirmText: "Delete"
        destructive: true
        onAccepted: detail.remove()
    }
    RenewCertificateSheet { id: renewSheet; onRenewed: root.finish() }
    EditCertificateSheet { id: editSheet; onSaved: root.finish() }
    DocumentPreviewSheet { id: previewSheet }
}
