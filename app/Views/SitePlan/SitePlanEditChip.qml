import QtQuick
import QtQuick.Layouts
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
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    // The capsule holds the whole label: its width comes from the label's measured advance
    // (rounded up, so a width a fraction short never elides it), at most 280.
    TextMetrics {
        id: labelWidth
        text: root.text
        font.pixelSize: Theme.subheadline
        font.bold: true
    }
    implicitWidth: Math.min(280, leftPadding + rightPadding + 20 + 7 + Math.ceil(labelWidth.advanceWidth) + 2)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    contentItem: RowLayout {
        spacing: 7
        Spinner { visible: root.busy; color: Theme.onAccent }
        Icon { visible: !root.busy; symbol: "pencil"; color: Theme.onAccent; size: 16 }
        Text {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            font.bold: true
            color: Theme.onAccent
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
