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
    // A page holding typed edits sets this and asks first on `backRequested`
    // (then leaves with goBack()); otherwise Back leaves at once.
    property bool confirmBack: false
    signal backRequested
    function goBack() {
        if (root.canGoBack)
            root.page.StackView.view.pop()
    }

    spacing: 8
    AppToolButton {
        visible: root.canGoBack
        symbol: "chevron.left"
        toolTip: Tr.t("Back")
        onClicked: root.confirmBack ? root.backRequested() : root.goBack()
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
