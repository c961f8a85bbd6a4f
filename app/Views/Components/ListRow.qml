import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One row of a list card (ListCard): a symbol bubble, a title with a
// subtitle, an optional value with a caption on the right, and a chevron
// when it opens something. Hover and keyboard focus highlight it inside the
// card; Enter and Space open it; rows after the first draw a separator.
T.AbstractButton {
    id: root
    property string symbol
    property color tint: Theme.mora
    property string title
    // Titles that hold codes (tag numbers): drawn monospaced and wrapped onto a
    // second line rather than cut, so two long codes never look alike.
    property bool codeTitle: false
    property string subtitle
    property color subtitleColor: Theme.secondaryText
    // A subtitle that is read whole (a description) wraps instead of being cut.
    property bool wrapSubtitle: false
    // An optional third line in the muted caption style (dates, places).
    property string detail
    property string trailingValue
    property color trailingColor: Theme.moraText
    // The row stands for what is picked elsewhere on the page (an area on a plan).
    property bool highlighted: false
    property string trailingCaption
    property bool chevron: true
    property bool separator: true
    // Extra content before the chevron (chips, switches, buttons).
    default property alias trailing: trailingRow.data

    // From whatever content the row shows: a row that brings its own
    // contentItem is as tall as that content, not as the default one.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 11
    bottomPadding: 11
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: [title, subtitle, detail].filter((part) => part !== "").join(", ")
    Accessible.onPressAction: clicked()

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 14
            IconBubble {
                visible: root.symbol !== ""
                symbol: root.symbol
                tint: root.tint
                size: Math.round(Theme.body * 2.8)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    elide: root.codeTitle ? Text.ElideMiddle : Text.ElideRight
                    wrapMode: root.codeTitle ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
                    maximumLineCount: root.codeTitle ? 3 : 1
                    // Qt.application is QtQuick's application object, which has the font; qmllint knows only its QtQml base.
                    font.family: root.codeTitle ? "monospace" : Qt.application.font.family // qmllint disable type
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.subtitle !== ""
                    text: root.subtitle
                    textFormat: Text.PlainText
                    elide: root.wrapSubtitle ? Text.ElideNone : Text.ElideRight
                    wrapMode: root.wrapSubtitle ? Text.Wrap : Text.NoWrap
                    font.pixelSize: Theme.caption
                    color: root.subtitleColor
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.detail !== ""
                    text: root.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
            }
            ColumnLayout {
                visible: root.trailingValue !== ""
                spacing: 1
                Text {
                    Layout.alignment: Qt.AlignRight
                    text: root.trailingValue
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    font.bold: true
                    color: root.trailingColor
                }
                Text {
                    Layout.alignment: Qt.AlignRight
                    visible: root.trailingCaption !== ""
                    text: root.trailingCaption
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                }
            }
            Row {
                id: trailingRow
                spacing: 8
                visible: children.length > 0
            }
            Icon {
                visible: root.chevron
                symbol: "chevron.right"
                color: Theme.secondaryText
                size: Theme.caption
            }
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: Theme.controlRadius
            color: Theme.faded(Theme.moraLight, 0.5)
            visible: root.highlighted
        }
        Rectangle {
            visible: root.separator && root.y > 0
            x: root.leftPadding
            width: parent.width - root.leftPadding
            height: 1
            color: Theme.separator
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: Theme.controlRadius
            color: root.down ? Theme.pressed : Theme.hover
            visible: (root.hovered || root.down) && root.enabled
        }
        FocusFrame {
            control: root
            offset: -3
        }
    }
}
