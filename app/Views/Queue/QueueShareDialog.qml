import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// What to do with an exported worksheet: keep a copy where the person chooses,
// open it in the desktop's program for it (which also prints), or show its folder.
Dialog {
    id: root
    property string fileName
    // Why the file could not be opened or shown (already user-facing text).
    property string problem
    signal saveCopy
    signal openFile
    signal showFolder

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    background: Rectangle {
        color: Theme.card
        radius: 14
        border.color: Theme.fieldBorder
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    header: Text {
        text: Tr.t("Worksheet ready")
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 0
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.text
    }
    contentItem: ColumnLayout {
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: root.fileName
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: Theme.subheadline
            color: Theme.secondaryText
        }
        ErrorLine {
            Layout.fillWidth: true
            text: root.problem
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                symbol: "square.and.arrow.down"
                text: Tr.t("Save a copy...")
                onClicked: root.saveCopy()
            }
            AppButton {
                symbol: "arrow.up.forward.app"
                text: Tr.tIn("Open", "verb")
                onClicked: root.openFile()
            }
            AppButton {
                symbol: "folder"
                text: Tr.t("Show in folder")
                onClicked: root.showFolder()
            }
            AppButton {
                role: "flat"
                text: Tr.t("Done")
                onClicked: root.close()
            }
        }
    }
}
