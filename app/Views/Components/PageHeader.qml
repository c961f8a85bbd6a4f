import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The title bar of a screen in a tab's stack, with a back button on pushed
// pages. `title` is a source text, unless `translateTitle` is false: a name,
// tag or batch name (or a title the screen model already translated around
// one) is shown exactly as it is.
RowLayout {
    id: root
    property string title
    property bool translateTitle: true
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
        objectName: "pageTitle"
        Layout.fillWidth: true
        // Squeezed by a bar's actions, a title stays whole on a wide page (a search
        // field beside it gives way first), unless it is a long name; on a narrow page
        // it elides but never vanishes.
        Layout.minimumWidth: Math.min(implicitWidth, Theme.body * (root.page && root.page.width >= 640 ? 16 : 6))
        text: root.translateTitle ? Tr.t(root.title) : root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.title2
        font.weight: Font.Bold
        color: Theme.text
    }
}
