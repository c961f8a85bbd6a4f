pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The photos of one record as a strip of thumbnails, with "Add photo" and a
// full-size view. Record screens embed it with their entity type, id and folder.
FormSection {
    id: root
    required property string entityType
    required property string entityId
    required property string storageFolder
    // Whether the person may add photos here: the screen's model decides it for its farm.
    property bool canAdd: false

    header: "Photos"

    PhotoGallerySectionModel {
        id: gallery
        entityType: root.entityType
        entityId: root.entityId
        storageFolder: root.storageFolder
    }
    // Loads each time it comes into view: after a page pushed over its record's page is
    // closed, after another tab was shown, photos added elsewhere are listed.
    property bool seen: false
    Component.onCompleted: {
        gallery.reload()
        root.seen = root.visible
    }
    onVisibleChanged: {
        if (!root.visible)
            return
        if (root.seen)
            gallery.reload()
        root.seen = true
    }

    BrandLoadingView {
        visible: gallery.loading
        variant: "compact"
        markSize: 40
        Layout.alignment: Qt.AlignHCenter
    }
    ColumnLayout {
        visible: !gallery.loading && gallery.loadError !== "" && gallery.photos.length === 0
        spacing: 6
        Text { text: gallery.loadError; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: Theme.footnote; color: Theme.redText; Layout.fillWidth: true }
        AppButton { text: Tr.t("Retry"); onClicked: gallery.reload() }
    }
    ListView {
        visible: !gallery.loading && gallery.photos.length > 0
        orientation: ListView.Horizontal
        spacing: 10
        implicitHeight: 88
        Layout.fillWidth: true
        clip: true
        model: gallery.photos
        delegate: PressableCard {
            id: cell
            required property var modelData
            width: 84
            height: 84
            radius: 12
            Accessible.name: Tr.t("Open photo")
            onClicked: gallery.open(modelData.id)
            onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
            required property int index
            contentItem: Rectangle {
                radius: cell.radius
                color: Theme.faded(Theme.warmNeutral, 0.5)
                border.color: Theme.separator
                Image {
                    id: image
                    anchors.fill: parent
                    anchors.margins: 1
                    visible: String(cell.modelData.thumbnail) !== ""
                    source: cell.modelData.thumbnail
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 168
                    onStatusChanged: if (status === Image.Error) gallery.thumbnailFailed(cell.modelData.id)
                }
                Spinner {
                    anchors.centerIn: parent
                    visible: image.visible && image.status === Image.Loading
                    implicitWidth: Theme.iconSize
                    implicitHeight: Theme.iconSize
                }
                Icon {
                    anchors.centerIn: parent
                    visible: image.visible && image.status === Image.Error
                    symbol: "photo"
                    color: Theme.secondaryText
                    size: 22
                }
            }
        }
    }
    Text {
        visible: !gallery.loading && gallery.loadError === "" && gallery.photos.length === 0
        text: Tr.t("No photos yet.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    RowLayout {
        visible: root.canAdd
        Layout.fillWidth: true
        AppButton {
            id: addButton
            enabled: !gallery.uploading
            role: "flat"
            symbol: "camera.badge.ellipsis"
            text: Tr.t("Add photo")
            Accessible.role: Accessible.ButtonMenu
            onClicked: addMenu.openUnder(addButton, 0)
            AppMenu {
                id: addMenu
                AppMenuItem {
                    symbol: "photo.on.rectangle"
                    text: Tr.t("Photo library")
                    onTriggered: picker.open()
                }
            }
        }
        Item { Layout.fillWidth: true }
        Spinner { visible: gallery.uploading; implicitWidth: Theme.iconSize; implicitHeight: Theme.iconSize }
    }
    Text {
        visible: gallery.error !== ""
        text: gallery.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.redText
        Layout.fillWidth: true
    }

    AppFileDialog {
        id: picker
        startFolder: FileChooser.Pictures
        filterLabel: "Images"
        extensions: ["jpg", "jpeg", "png", "heic", "webp", "bmp", "gif"]
        onAccepted: gallery.pickFile(selectedFile)
    }
    Popup {
        id: previewPopup
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width - 48 : 600
        height: parent ? parent.height - 48 : 400
        modal: true
        // Takes the keyboard when it opens, so Escape closes it as it does a sheet.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        visible: String(gallery.preview) !== ""
        onClosed: gallery.preview = ""
        background: Rectangle { color: "black"; radius: 12 }
        Image {
            anchors.fill: parent
            source: gallery.preview
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        // Drawn on the black backdrop in both appearances.
        AppToolButton {
            anchors.top: parent.top
            anchors.right: parent.right
            symbol: "xmark.circle.fill"
            iconColor: "white"
            toolTip: Tr.t("Close")
            onClicked: previewPopup.close()
        }
    }
}
