import QtQuick
import QtQuick.Templates as T
import Tilmora

// The app's on/off switch: the text (shown as given, translate before) at
// the left, wrapping when narrow, the track at the right, filled mora while
// on. Hover, keyboard focus, Space and Enter toggle it; `toggled` fires on a
// change by the person.
T.Switch {
    id: root

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.controlHeight, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 12
    rightPadding: indicator.width + spacing + 4
    focusPolicy: Qt.StrongFocus
    font.pixelSize: Theme.body
    opacity: enabled ? 1 : 0.5
    Accessible.name: text

    Keys.onReturnPressed: { toggle(); toggled() }
    Keys.onEnterPressed: { toggle(); toggled() }

    indicator: Rectangle {
        readonly property real knob: height - 6
        x: root.width - width - 4
        y: (root.height - height) / 2
        implicitWidth: Math.round(Theme.body * 2.6)
        implicitHeight: Math.round(Theme.body * 1.55)
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: root.checked ? (root.down ? Qt.darker(Theme.mora, 1.12) : Theme.mora)
             : root.down ? Theme.pressed : Theme.field
        border.width: root.checked ? 0 : 1
        border.color: root.hovered ? Theme.faded(Theme.text, 0.45) : Theme.fieldBorder
        Rectangle {
            x: root.checked ? parent.width - width - 3 : 3
            y: 3
            width: parent.knob
            height: parent.knob
            radius: height / 2
            color: root.checked ? Theme.onAccent : Theme.secondaryText
            Behavior on x {
                enabled: !Appearance.reduceMotion
                NumberAnimation { duration: 120 }
            }
        }
        FocusFrame { control: root; controlRadius: parent.radius }
    }

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        font: root.font
        color: Theme.text
    }
}
