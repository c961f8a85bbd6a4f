import QtQuick
import QtQuick.Templates as T
import Tilmora

// The floating "Edit <area>" chip over the bottom of the site plan screen: it opens the
// geometry editor on the selected draft area, or starts a revision of the published plan
// at the selected area (busy meanwhile).
T.AbstractButton {
    id: root
    property string name
    property bool busy: false

    enabled: !busy
    focusPolicy: Qt.StrongFocus
    implicitWidth: Math.min(280, row.implicitWidth + 32)
    implicitHeight: row.implicitHeight + 20
    Accessible.name: text
    text: Tr.format("Edit {0}", name)
    Keys.onReturnPressed: clicked()

    background: Rectangle {
        radius: height / 2
        color: Theme.faded(Theme.mora, 0.92)
        border.color: Qt.rgba(1, 1, 1, 0.35)
        border.width: 1
        FocusFrame { control: root }
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.availableWidth)
            spacing: 7
            Spinner { visible: root.busy; color: Theme.onAccent }
            Icon { visible: !root.busy; symbol: "pencil"; color: Theme.onAccent; size: 16 }
            Text {
                width: Math.min(implicitWidth, row.width - 23)
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                font.bold: true
                color: Theme.onAccent
                elide: Text.ElideRight
            }
        }
    }
}
