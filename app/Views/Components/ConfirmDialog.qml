import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A question with a confirming and a cancelling button; the title and button
// texts are source texts and pass through the translator here, unless
// `translateTitle` is false (a title already translated, holding a name). The
// confirming button is the filled default: Enter confirms, Escape cancels.
Dialog {
    id: root
    property bool translateTitle: true
    property string message
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    property bool destructive: false
    property bool showCancel: true

    parent: Overlay.overlay
    anchors.centerIn: parent
    // Follows the window only while shown (a closed dialog re-measuring its
    // wrapped texts at every resize loops), never below a readable width.
    width: visible && parent ? Math.max(280, Math.min(420, parent.width - 48)) : 420
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    // A question without a message: the title sits just above the buttons.
    topPadding: root.message !== "" ? 20 : 6
    bottomPadding: root.message !== "" ? 20 : 6
    onOpened: buttons.defaultButton.forceActiveFocus()
    background: Rectangle {
        color: Theme.card
        radius: 14
        border.color: Theme.fieldBorder
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    header: Text {
        visible: root.title !== ""
        text: root.translateTitle ? Tr.t(root.title) : root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 0
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.text
    }
    contentItem: Item {
        implicitWidth: messageText.implicitWidth
        implicitHeight: root.message !== "" ? messageText.contentHeight : 0
        Text {
            id: messageText
            width: parent.width
            visible: root.message !== ""
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.body
            color: Theme.secondaryText
            Keys.onReturnPressed: root.accept()
            Keys.onEnterPressed: root.accept()
        }
    }
    footer: Item {
        implicitHeight: buttons.implicitHeight + 20
        implicitWidth: buttons.implicitWidth + 40
        DialogButtonRow {
            id: buttons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            confirmText: root.confirmText
            cancelText: root.cancelText
            destructive: root.destructive
            showCancel: root.showCancel
            onAccepted: root.accept()
            onRejected: root.reject()
        }
    }
}
