import QtQuick
import QtQuick.Templates as T
import Tilmora

// The app's push button. `role`: "default" (filled mora: the one action a
// dialog or form leads to), "secondary" (outlined, the usual button),
// "destructive" (filled red), "destructiveOutline" (outlined, red text: an
// undoing action that is not the screen's main one), "destructiveTint" (red
// text on a pale red fill: a removal that is a row's one action), "flat" (text only,
// for tool bars and rows), "flatOnDark" (text only, light, over dark
// imagery or panels), "capsule" (small mora text in a pale mora capsule: a
// suggestion to pick), "tinted" (mora text on a pale mora fill: a bordered action
// in the brand's colour), or, for a list row's own actions, "rowAction" (a small
// capsule outlined in `outline`, its text in `tint`) and "rowActionProminent"
// (a small capsule filled mora).
// An optional `symbol` leads the text; `busy` swaps it for a spinner. Hover,
// press and keyboard focus show; Enter and Space click it. `text` is shown as
// given (translate before).
T.Button {
    id: root
    property string symbol
    property string role: "secondary"
    property bool busy: false
    // A "rowAction" button's text (a text colour) and outline.
    property color tint: Theme.moraText
    property color outline: Theme.mora

    readonly property bool rowAction: role === "rowAction" || role === "rowActionProminent"
    readonly property bool filled: role === "default" || role === "destructive" || role === "rowActionProminent"
    readonly property bool outlined: role === "secondary" || role === "destructiveOutline"
    readonly property color fill: role === "destructive" ? Theme.red : Theme.mora
    readonly property bool tinted: role === "destructiveTint"
    readonly property bool capsule: role === "capsule"
    readonly property bool rounded: capsule || rowAction
    readonly property color foreground: filled ? Theme.onAccent
                                      : role === "destructiveOutline" || tinted ? Theme.redText
                                      : role === "flat" || capsule || role === "tinted" ? Theme.moraText
                                      : role === "rowAction" ? tint
                                      : role === "flatOnDark" ? Qt.rgba(1, 1, 1, 0.8) : Theme.text

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: rowAction ? 12 : text !== "" ? 14 : 8
    verticalPadding: capsule ? 9 : rowAction ? 7 : 6
    spacing: rowAction ? 4 : 6
    focusPolicy: Qt.StrongFocus
    font.pixelSize: capsule ? Theme.footnote : rowAction ? Theme.caption : Theme.body
    font.weight: filled || rowAction ? Font.DemiBold : Font.Medium
    opacity: enabled ? 1 : 0.5
    Accessible.name: text

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: root.spacing
            Spinner {
                visible: root.busy
                width: Theme.iconSize
                height: Theme.iconSize
                color: root.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: root.symbol !== "" && !root.busy
                symbol: root.symbol
                color: root.foreground
                size: Theme.iconSize
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: root.text !== ""
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitWidth: root.rowAction ? 0 : Theme.controlHeight
        implicitHeight: root.rounded ? 0 : Theme.controlHeight
        radius: root.rounded ? height / 2 : Theme.controlRadius
        color: root.filled ? (root.down ? Qt.darker(root.fill, 1.18) : root.hovered ? Qt.darker(root.fill, 1.08) : root.fill)
             : root.capsule ? Theme.faded(Theme.moraLight, root.down ? 1 : root.hovered ? 0.8 : 0.55)
             : root.role === "tinted" ? Theme.faded(Theme.mora, root.down ? 0.26 : root.hovered ? 0.2 : 0.14)
             : root.down ? Theme.pressed
             : root.hovered ? Theme.hover
             : root.tinted ? Theme.faded(Theme.red, 0.12)
             : root.outlined ? Theme.field : "transparent"
        border.width: root.outlined || root.capsule || root.role === "rowAction" ? 1 : 0
        border.color: root.capsule ? Theme.moraLight : root.role === "rowAction" ? root.outline : Theme.fieldBorder
        FocusFrame {
            control: root
            controlRadius: parent.radius
        }
    }
}
