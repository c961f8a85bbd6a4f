import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A photo check of one plant: pick a photo, send it for the colour screening,
// read the result. The screening is a local measurement of leaf colours, not a
// diagnosis by a model, and the sheet says so.
Sheet {
    id: root
    property string premisesId
    property string locationId
    property string plantId
    // Handed over by the overview for its own title; not needed here.
    property string farmName
    signal completed

    preferredWidth: 640
    working: vm.analyzing

    PlantDiagnosisSheetModel {
        id: vm
        premisesId: root.premisesId
        locationId: root.locationId
        plantId: root.plantId
        onCompleted: root.completed()
    }

    AppFileDialog {
        id: photoDialog
        startFolder: FileChooser.Pictures
        title: Tr.t("Choose a plant photo")
        filterLabel: "Images"
        extensions: ["jpg", "jpeg", "png", "heic", "heif", "webp", "tif", "tiff"]
        onAccepted: vm.pickPhoto(selectedFile)
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            Layout.fillWidth: true
            title: Tr.t("Plant diagnosis")
            cancelText: vm.hasResult ? "Done" : "Cancel"
            confirmText: ""
            onCancelled: if (!vm.analyzing) root.close()
        }
        SheetScrollView {
            id: body
            maximumHeight: 680
            inset: 20
            spacing: 18

            // Capture face.
            Image {
                visible: !vm.hasResult && vm.hasImage
                Layout.fillWidth: true
                Layout.preferredHeight: 340
                source: vm.imageUrl
                autoTransform: true
                fillMode: Image.PreserveAspectFit
                sourceSize.height: 680
                asynchronous: true
                RoundedCorners {
                    objectName: "photoCorners"
                    anchors.centerIn: parent
                    width: parent.paintedWidth
                    height: parent.paintedHeight
                    radius: 20
                    color: Theme.canvas
                }
            }
            ContentCard {
                visible: !vm.hasResult && !vm.hasImage
                Layout.fillWidth: true
                spacing: 12
                Item { implicitHeight: 28 }
                IconBubble { Layout.alignment: Qt.AlignHCenter; symbol: "cross.case"; tint: Theme.mora; size: 56 }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Tr.t("Photograph the affected plant")
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Tr.t("Get close enough to show the leaves clearly, in good light. The check measures leaf colours on this computer's backend — yellowing, browning, white patches, purple tint — and is not a diagnosis by an AI model.")
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                Item { implicitHeight: 28 }
            }
            RowLayout {
                visible: !vm.hasResult && vm.error !== ""
                Layout.fillWidth: true
                spacing: 6
                Icon { Layout.alignment: Qt.AlignTop; symbol: "exclamationmark.triangle"; color: Theme.redText; size: 16 }
                Text {
                    Layout.fillWidth: true
                    text: vm.error
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: Theme.redText
                    wrapMode: Text.Wrap
                }
            }
            AppButton {
                visible: !vm.hasResult && vm.pendingDiagnosisId !== ""
                Layout.fillWidth: true
                role: "secondary"
                symbol: "arrow.clockwise"
                text: Tr.t("Check status")
                busy: vm.checkingStatus
                enabled: !vm.checkingStatus && !vm.analyzing
                onClicked: vm.checkStatus()
            }
            AppButton {
                visible: !vm.hasResult
                Layout.fillWidth: true
                role: "secondary"
                symbol: "photo.on.rectangle"
                text: Tr.t("Choose a photo")
                busy: vm.readingPhoto
                enabled: !vm.analyzing
                onClicked: photoDialog.open()
            }
            AppButton {
                visible: !vm.hasResult
                Layout.fillWidth: true
                role: "default"
                symbol: "cross.case"
                text: Tr.t("Diagnose plant")
                busy: vm.analyzing
                enabled: vm.hasImage && !vm.analyzing && !vm.readingPhoto
                onClicked: vm.analyze()
            }
            Text {
                visible: !vm.hasResult && vm.analyzing
                Layout.fillWidth: true
                text: Tr.t("Measuring the leaf colours in the photo. This takes a few seconds.")
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }

            // Result face.
            Loader {
                active: vm.hasResult
                visible: active
                Layout.fillWidth: true
                sourceComponent: PlantDiagnosisResultContent {
                    record: vm.result
                    showPhoto: false
                }
            }
        }
    }
}
