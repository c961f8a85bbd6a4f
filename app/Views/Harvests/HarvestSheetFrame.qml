import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The frame of every harvest form: "Cancel", the inline title and the
// confirming button (a spinner while it works), the form's sections, and the
// failure line as the last row. `title` and `confirmText` are source texts.
Sheet {
    id: root
    property string title
    // False when the title is a name to show as it is.
    property bool translateTitle: true
    property string confirmText: "Save"
    property bool confirmEnabled: true
    // The confirming button in red (a destructive action).
    property bool destructive: false
    property string errorText
    default property alias content: form.rows
    signal confirmed

    preferredWidth: 520

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: root.translateTitle ? Tr.t(root.title) : root.title
            confirmText: root.confirmText
            confirmEnabled: root.confirmEnabled
            busy: root.working
            destructive: root.destructive
            onCancelled: root.close()
            onConfirmed: root.confirmed()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.secondaryText
        }
        SheetScrollView {
            id: form
            spacing: 18
        }
        ErrorLine {
            Layout.fillWidth: true
            Layout.margins: 16
            text: root.errorText
        }
    }
}
