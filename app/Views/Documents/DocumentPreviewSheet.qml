import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The preview of a downloaded stored file: a PDF page by page, an image, text,
// or a line saying it can't be previewed; it opens in the default app or is
// saved elsewhere. The file name is shown as it is.
Sheet {
    id: root
    property string localPath
    property string fileName

    preferredWidth: 820

    DocumentPreviewModel { id: preview; localPath: root.localPath }

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: root.fileName
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppButton {
                text: Tr.t("Open in default app")
                symbol: "arrow.up.right.square"
                role: "secondary"
                enabled: root.localPath !== ""
                onClicked: Qt.openUrlExternally(preview.url)
            }
            AppButton {
                text: Tr.t("Save a copy...")
                symbol: "square.and.arrow.down"
                role: "secondary"
                enabled: root.localPath !== ""
                onClicked: saveDialog.open()
            }
            AppButton {
                text: Tr.t("Done")
                role: "default"
                onClicked: root.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        Loader {
            Layout.fillWidth: true
            Layout.preferredHeight: 620
            sourceComponent: preview.kind === "pdf" ? pdfView
                           : preview.kind === "image" ? imageView
                           : preview.kind === "text" ? textView : noneView
        }
        ErrorLine {
            id: saveError
            Layout.fillWidth: true
            Layout.margins: 12
        }
    }

    // The pages one under another, each as wide as the sheet.
    Component {
        id: pdfView
        ListView {
            id: pages
            clip: true
            spacing: 12
            topMargin: 12
            bottomMargin: 12
            model: preview.pageCount
            delegate: PdfPageItem {
                required property int index
                x: 12
                width: pages.width - 24
                height: implicitHeight
                source: preview.localPath
                page: index
                pageSize: preview.pageSizes[index]
            }
            ScrollBar.vertical: ScrollBar {}
        }
    }
    Component {
        id: imageView
        Image {
            source: preview.url
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
    }
    Component {
        id: textView
        ScrollView {
            TextArea {
                text: preview.text
                textFormat: TextEdit.PlainText
                readOnly: true
                wrapMode: TextEdit.Wrap
                color: Theme.text
            }
        }
    }
    Component {
        id: noneView
        Item {
            Text {
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.t("This file can't be previewed here. Open it in the default app or save a copy.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.secondaryText
            }
        }
    }

    AppFileDialog {
        id: saveDialog
        fileMode: FileChooser.SaveFile
        suggestedName: root.fileName
        onChosen: file => saveError.text = preview.saveCopy(file) ? "" : Tr.t("Couldn't save a copy there.")
    }
}
