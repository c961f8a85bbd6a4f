import QtQuick
import QtQuick.Layouts
import Tilmora

// One task of the task list: its kind as a tinted symbol, the title (struck
// through once closed), where it belongs and how many plants it covers, when
// it is due, who is involved, and its status control: the fulfil chip, the
// status menu of a general task, or a read-only chip.
Rectangle {
    id: root
    required property string taskId
    required property string title
    required property bool closed
    required property string symbol
    required property string tint
    required property string subtitle
    required property string dueText
    required property string dueTone
    required property string actorLine
    required property string control
    required property string chipText
    required property string chipTone
    required property var choices
    property bool highlighted: false
    // This row's status change is in flight; any row's disables every menu.
    property bool busy: false
    property bool menusEnabled: true
    signal fulfilRequested
    signal statusChosen(string status)

    function toneColor(tone) {
        return tone === "faded" ? Theme.faded(Theme.slate, 0.7) : Theme.tints[tone]
    }
    // "faded", "secondary" and no tone at all (a task without a due date) read
    // as secondary text; the others are tints.
    function toneText(tone) {
        const tint = Theme.tintTexts[tone]
        return tint === undefined ? Theme.secondaryText : tint
    }

    // A click anywhere on the row does what its status control does.
    function activate() {
        if (root.control === "menu" && root.menusEnabled)
            statusMenu.openUnder(menuButton, 0)
        else if (root.control === "fulfil")
            root.fulfilRequested()
    }

    implicitHeight: content.implicitHeight + 24
    radius: Theme.radius
    color: highlighted ? Theme.faded(Theme.mora, 0.14) : Theme.card
    Behavior on color { ColorAnimation { duration: 250 } }

    // Beneath the row's controls, which take their own clicks first.
    MouseArea {
        anchors.fill: parent
        enabled: root.control === "fulfil" || (root.control === "menu" && root.menusEnabled)
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.activate()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        IconBubble {
            symbol: root.symbol
            tint: Theme.tints[root.tint]
            size: 40
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                font.strikeout: root.closed
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                visible: root.dueText !== ""
                text: root.dueText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption2
                font.weight: Font.DemiBold
                color: root.toneText(root.dueTone)
            }
            Text {
                Layout.fillWidth: true
                visible: root.actorLine !== ""
                text: root.actorLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
        }
        // The fulfil chip opens the fulfilment sheet.
        PressableCard {
            visible: root.control === "fulfil"
            radius: height / 2
            Accessible.name: root.chipText
            onClicked: root.fulfilRequested()
            contentItem: StatusChip {
                text: root.chipText
                color: Theme.faded(Theme.mora, 0.16)
                foreground: Theme.moraText
            }
        }
        // The status menu of a general task.
        PressableCard {
            id: menuButton
            visible: root.control === "menu"
            enabled: root.menusEnabled
            radius: height / 2
            Accessible.name: root.chipText
            onClicked: statusMenu.openUnder(menuButton, 0)
            contentItem: Item {
                implicitWidth: root.busy ? spinner.implicitWidth : menuChip.implicitWidth
                implicitHeight: Math.max(spinner.implicitHeight, menuChip.implicitHeight)
                Spinner {
                    id: spinner
                    anchors.centerIn: parent
                    visible: root.busy
                    implicitWidth: Theme.body
                    implicitHeight: Theme.body
                }
                StatusChip {
                    id: menuChip
                    anchors.centerIn: parent
                    visible: !root.busy
                    text: root.chipText
                    color: Theme.faded(root.toneColor(root.chipTone), 0.16)
                    foreground: root.toneText(root.chipTone)
                }
            }
            AppMenu {
                id: statusMenu
                AppMenuItem {
                    visible: root.choices.indexOf("in_progress") >= 0
                    height: visible ? implicitHeight : 0
                    text: Tr.t("Start")
                    symbol: "play.circle"
                    onTriggered: root.statusChosen("in_progress")
                }
                AppMenuItem {
                    text: Tr.t("Mark complete")
                    symbol: "checkmark.circle"
                    onTriggered: root.statusChosen("completed")
                }
                AppMenuItem {
                    text: Tr.t("Cancel task")
                    symbol: "xmark.circle"
                    destructive: true
                    onTriggered: root.statusChosen("cancelled")
                }
            }
        }
        StatusChip {
            visible: root.control === "chip"
            text: root.chipText
            color: Theme.faded(root.toneColor(root.chipTone), 0.16)
            foreground: root.toneText(root.chipTone)
        }
    }
}
