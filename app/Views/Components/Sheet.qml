import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A modal form over the window. Put the form inside; open() shows it,
// close() (or Escape, or a click outside) dismisses it, and `dismissed`
// fires however it ended. While `working` (its request runs) a stray click
// outside or Escape does not close it; a sheet opened by name and closed with
// Cancel meanwhile lives on until the request ends, so its result still
// reaches the screen that opened it.
// Each opening starts clean: an error line a model inside kept from the last
// time (a failed save, then Cancel) is cleared. Opened centred (and centred
// anew while what it reads on opening arrives), the sheet then keeps its top edge while its content grows (an error line, a revealed row),
// so what is under the pointer stays there: content taller than the room below
// scrolls inside the sheet. Only a window made too short moves the top up.
// A form without a scrolled area of its own that takes the spare height (a
// SheetScrollView, a list) is shown whole inside one the sheet adds.
Popup {
    id: root
    property real preferredWidth: 560
    property bool working: false
    // True while a full-window screen the sheet opened covers it. The sheet is
    // then not modal, since Qt 6.4 takes the sheet for the upper popup and keeps
    // the mouse wheel from the screen over it, and no press or Escape closes it.
    property bool covered: false
    signal dismissed

    // The top edge taken when the sheet opened; -1 while it opens (centred).
    property real topEdge: -1

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    // Where the open sheet's top stays: the edge it opened at, raised only when
    // the window becomes too short to show a useful part of the form below it.
    readonly property real keptTop: parent ? Math.max(24, Math.min(root.topEdge, parent.height - 24
                                                                   - Math.min(implicitHeight, root.shortestBody)))
                                           : 0
    // The least height an open sheet keeps below its top before it moves up.
    property real shortestBody: 320
    y: parent ? Math.round(root.topEdge < 0 ? (parent.height - height) / 2 : root.keptTop) : 0
    // The size follows the window only while the sheet shows: Qt 6.4's layouts
    // keep items a Repeater removed while the sheet was hidden until their next
    // polish, and resizing a hidden sheet lays those out (a crash). Content that
    // grows past the room below the kept top scrolls inside the sheet.
    width: visible && parent ? Math.min(preferredWidth, parent.width - 48) : preferredWidth
    height: visible && parent ? Math.min(implicitHeight, parent.height - 48,
                                         root.topEdge < 0 ? parent.height : parent.height - 24 - root.keptTop)
                              : implicitHeight
    modal: !root.covered
    focus: true
    padding: 0
    closePolicy: root.working || root.covered ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    background: Rectangle {
        color: Theme.canvas
        radius: 16
        border.color: Theme.faded(Theme.warmNeutral, 0.8)
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    onContentItemChanged: root.hostForm()

    // The scrolled area a form without its own is shown in.
    readonly property Flickable scroller: Flickable {
        property Item form: null
        implicitWidth: form ? form.implicitWidth : 0
        implicitHeight: contentHeight
        contentWidth: width
        contentHeight: form ? form.implicitHeight : 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
    }

    function hostForm() {
        const form = root.contentItem
        if (!form || form === root.scroller || root.scrollsItself(form, 0))
            return
        // The form is moved after the swap: the popup takes its old content out of the scene.
        root.contentItem = root.scroller
        root.scroller.form = form
        form.parent = root.scroller.contentItem
        form.visible = true
        form.width = Qt.binding(() => root.scroller.width)
        form.height = Qt.binding(() => Math.max(root.scroller.height, form.implicitHeight))
    }

    // Whether `item` or a row inside it is a scrolled area that takes the
    // height left over (and so scrolls when the sheet is short).
    function scrollsItself(item, depth) {
        if (!item || depth > 12)
            return false
        if ((item instanceof Flickable || item instanceof ScrollView) && item.Layout.fillHeight)
            return true
        for (let i = 0; i < item.children.length; ++i)
            if (root.scrollsItself(item.children[i], depth + 1))
                return true
        return false
    }

    // What a sheet reads as it opens (its roles, its reminders) arrives just
    // after: until it has settled the sheet stays centred, then its top stays.
    property Timer settling: Timer {
        interval: 400
        onTriggered: root.topEdge = root.y
    }
    onClosed: {
        settling.stop()
        dismissed()
    }
    onAboutToShow: {
        root.topEdge = -1
        root.clearKeptErrors(root.contentItem, 0)
        for (let i = 0; i < root.contentData.length; ++i)
            root.clearKeptErrors(root.contentData[i], 0)
    }
    // Opened from the keyboard or the mouse, a form is ready to type into.
    onOpened: {
        settling.restart()
        focusFirstField()
    }

    // Clears the error line of every idle screen model in `object` and below it.
    function clearKeptErrors(object, depth) {
        if (!object || depth > 40)
            return
        if (typeof object.clearError === "function" && object.busy !== true)
            object.clearError()
        const inside = object.data
        if (!inside)
            return
        for (let i = 0; i < inside.length; ++i)
            root.clearKeptErrors(inside[i], depth + 1)
    }

    // Gives the first text field of the form the keyboard focus (in tab order,
    // skipping read-only ones); a sheet with none keeps focus where it is.
    function focusFirstField() {
        const start = contentItem
        if (!start)
            return
        let item = start
        for (let i = 0; i < 500; ++i) {
            item = item.nextItemInFocusChain(true)
            if (!item || item === start)
                return
            if ((item instanceof TextInput || item instanceof TextEdit) && !item.readOnly && item.enabled) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
}
