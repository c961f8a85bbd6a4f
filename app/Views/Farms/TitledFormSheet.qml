import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The frame of the farm and space forms: the sheet bar (an inline title,
// "Cancel" that only closes, the confirming action with a spinner while busy),
// the form's sections and the error line last. `title` is shown as given.
Sheet {
    id: root
    property string title
    property string confirmText: "Save"
    property string cancelText: "Cancel"
    property bool busy: false
    working: busy
    property bool canConfirm: true
    property bool destructive: false
    property string errorText
    default property alias content: form.rows
    signal confirmed

    preferredWidth: 520

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: root.title
            confirmText: root.confirmText
            cancelText: root.cancelText
            busy: root.busy
            confirmEnabled: root.canConfirm
            destructive: root.destructive
            onCancelled: root.close()
            onConfirmed: root.confirmed()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        SheetScrollView {
            id: form
            maximumHeight: 620
            spacing: 18
        }
        ErrorLine {
            text: root.errorText
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.bottomMargin: 16
        }
    }
}
