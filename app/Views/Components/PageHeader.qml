import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The title bar of a screen in a tab's stack, with a back button on pushed
// pages. `title` is a source text.
RowLayout {
    id: root
    property string title
    property Item page: null
    readonly property bool canGoBack: page && page.StackView.view !== null && page.StackView.index > 0

    spacing: 8
    AppToolButton {
        visible: root.canGoBack
        symbol: "chevron.left"
        toolTip: Tr.t("Back")
        onClicked: root.page.StackView.view.pop()
    }
    Text {
        Layout.fillWidth: true
        text: Tr.t(root.title)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.title2
        font.weight: Font.Bold
        color: Theme.text
    }
}
