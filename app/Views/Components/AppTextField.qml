import QtQuick
import QtQuick.Templates as T
import Tilmora

// The app's one-line text field: rounded, visible on the canvas and on cards
// in light and dark, a focus border, an optional leading symbol, a clear
// button while it holds text, and Escape clears it (a second Escape goes on
// to the sheet or dialog around it). Clearing counts as an edit, so
// `onTextEdited` handlers see it. Extra buttons go into `trailing`.
T.TextField {
    id: root
    property string leadingSymbol
    property bool clearable: true
    // Ctrl+F (the platform's Find key) focuses this field while it is visible.
    property bool findShortcut: false
    property alias trailing: trailingRow.data
    readonly property bool showsClear: clearable && !readOnly && length > 0
    // Every letter typed comes out a capital, as on a keyboard set to capitals
    // (licence numbers); pasted text keeps its case.
    property bool capitals: false

    signal cleared

    function clear() {
        remove(0, length)
        cleared()
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: 7
    bottomPadding: 7
    leftPadding: leadingSymbol !== "" ? 10 + Theme.iconSize + 6 : 10
    rightPadding: 8 + trailingRow.width
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: Theme.body
    color: Theme.text
    selectionColor: Theme.faded(Theme.mora, 0.35)
    selectedTextColor: Theme.text
    placeholderTextColor: Theme.placeholderText
    selectByMouse: true
    Accessible.name: placeholderText

    Keys.onPressed: function(event) {
        if (!root.capitals || root.readOnly || event.text.length !== 1
                || (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier | Qt.AltModifier)))
            return
        const upper = event.text.toUpperCase()
        if (upper === event.text)
            return
        event.accepted = true
        if (root.selectedText.length > 0)
            root.remove(root.selectionStart, root.selectionEnd)
        root.insert(root.cursorPosition, upper)
        root.textEdited()
    }
    Keys.onEscapePressed: function(event) {
        if (root.showsClear) {
            root.clear()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Shortcut {
        sequences: [StandardKey.Find]
        enabled: root.findShortcut && root.visible && root.enabled
        onActivated: {
            root.forceActiveFocus(Qt.ShortcutFocusReason)
            root.selectAll()
        }
    }

    Text {
        id: placeholder
        x: root.leftPadding
        y: root.topPadding
        width: root.width - (root.leftPadding + root.rightPadding)
        height: root.height - (root.topPadding + root.bottomPadding)
        text: root.placeholderText
        font: root.font
        color: root.placeholderTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        visible: !root.length && !root.preeditText && (!root.activeFocus || root.horizontalAlignment !== Qt.AlignHCenter)
    }
    Icon {
        visible: root.leadingSymbol !== ""
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.leadingSymbol
        color: Theme.secondaryText
        size: Theme.iconSize
    }
    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        AppToolButton {
            visible: root.showsClear
            symbol: "xmark.circle.fill"
            iconColor: Theme.secondaryText
            iconSize: Theme.iconSize
            padding: 3
            focusPolicy: Qt.NoFocus
            toolTip: Tr.t("Clear")
            compact: true
            onClicked: {
                root.clear()
                root.forceActiveFocus()
            }
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Theme.controlHeight
        radius: Theme.controlRadius
        color: Theme.field
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? Theme.focusRing : root.hovered ? Theme.faded(Theme.text, 0.45) : Theme.fieldBorder
        opacity: root.enabled ? 1 : 0.6
    }
}
