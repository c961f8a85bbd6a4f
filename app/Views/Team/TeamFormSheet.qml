import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The frame of the team's forms: the sheet bar (Cancel or Done, the title, the
// confirming action with a spinner while busy), the form and the error line.
Sheet {
    id: root
    property string title
    property string cancelText: "Cancel"
    property string confirmText
    property bool busy: false
    property bool canConfirm: true
    property string errorText
    default property alias content: form.rows
    signal confirmed

    working: busy
    preferredWidth: 520

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: root.title
            cancelText: root.cancelText
            confirmText: root.confirmText
            busy: root.busy
            confirmEnabled: root.canConfirm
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
