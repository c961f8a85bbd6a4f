import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One document: its facts, its preview, moving, archiving and deleting it with
// the keys. `changed` runs after a write, before the sheet closes.
Sheet {
    id: root
    property var document: ({})
    signal changed

    preferredWidth: 540
    working: detail.working

    DocumentDetailModel {
        id: detail
        document: root.document
        onPreviewReady: function(localPath, fileName) {
            previewSheet.localPath = localPath
            previewSheet.fileName = fileName
            previewSheet.open()
        }
        onChanged: { root.changed(); root.close() }
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: root.document.file_name || ""
            cancelText: "Done"
            onCancelled: root.close()
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 18
            FormSection {
                LayoutRepeater {
                    model: detail.rows
                    delegate: CertificateFieldRow {
                        required property var modelData
                        label: modelData.label
                        value: modelData.translate ? Tr.t(modelData.shown) : modelData.shown
                    }
                }
            }
            FormSection {
                AppButton {
                    Layout.fillWidth: true
                    text: Tr.t("View / share document")
                    symbol: "doc.richtext"
                    role: "secondary"
                    busy: detail.working
                    enabled: !detail.working
                    onClicked: detail.open()
                }
            }
            FormSection {
                visible: detail.canUpdate
                AppButton {
                    Layout.fillWidth: true
                    text: Tr.t("Move to farm…")
                    symbol: "folder"
                    role: "secondary"
                    onClicked: { moveSheet.document = root.document; moveSheet.open() }
                }
                AppButton {
                    Layout.fillWidth: true
                    text: detail.archived ? Tr.t("Unarchive") : Tr.t("Archive")
                    symbol: detail.archived ? "tray.and.arrow.up" : "archivebox"
                    role: "secondary"
                    enabled: !detail.working
                    onClicked: detail.setArchived(!detail.archived)
                }
            }
            FormSection {
                visible: detail.canDelete
                footer: "Removes the document from the list. Confirmed AI extractions and the audit trail are kept."
                AppButton {
                    Layout.fillWidth: true
                    text: Tr.t("Delete")
                    symbol: "trash"
                    role: "destructiveOutline"
                    enabled: !detail.working
                    onClicked: confirmDelete.open()
                }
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
        title: "Delete document?"
        message: Tr.format("{0} will be removed from the documents list.", "\u201c" + (root.document.file_name || "") + "\u201d")
        confirmText: "Delete"
        destructive: true
        onAccepted: detail.remove()
    }
    DocumentMoveSheet { id: moveSheet; onMoved: { root.changed(); root.close() } }
    DocumentPreviewSheet { id: previewSheet }
}
