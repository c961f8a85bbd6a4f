import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// The append-only audit trail of one record (entityType and entityId), one
// person (actorId) or, with neither, the whole organization.
Item {
    id: root
    property string entityType: ""
    property string entityId: ""
    property string actorId: ""
    property string title: "Audit trail"
    // The record's or person's name: the title as it stands, untranslated.
    property string subjectName: ""

    AuditTrailViewModel {
        id: vm
        shown: root.visible
        entityType: root.entityType
        entityId: root.entityId
        actorId: root.actorId
    }
    Component.onCompleted: vm.load()

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            PageHeader {
                // One binding: a name never meets the translator between two updates.
                title: root.subjectName !== "" ? root.subjectName : Tr.t(root.title)
                translateTitle: false
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: vm.rows
            readonly property real columnWidth: Math.min(width - 32, 760)
            ScrollBar.vertical: ScrollBar {}

            header: ColumnLayout {
                width: list.columnWidth
                x: (list.width - width) / 2
                spacing: 12
                Item { implicitHeight: 2 }
                ErrorLine {
                    Layout.fillWidth: true
                    text: list.count > 0 ? vm.errorText : ""
                }
                Item {
                    Layout.fillWidth: true
                    visible: list.count === 0
                    implicitHeight: 280
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading && vm.errorText === ""
                        variant: "compact"
                        markSize: 48
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText !== ""
                        spacing: 10
                        Text {
                            Layout.fillWidth: true
                            text: vm.errorText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.footnote
                            color: Theme.redText
                        }
                        AppButton {
                            Layout.alignment: Qt.AlignHCenter
                            text: Tr.t("Retry")
                            role: "secondary"
                            onClicked: vm.load()
                        }
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText === ""
                        spacing: 8
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "clock.arrow.circlepath"
                            color: Theme.secondaryText
                            size: 36
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("No audit history yet")
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.headline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("Changes to this record will appear here.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            delegate: T.AbstractButton {
                id: row
                required property int index
                required property string symbol
                required property string tint
                required property string headline
                required property var changes
                required property string reason
                required property string meta
                width: list.columnWidth
                x: (list.width - width) / 2
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                focusPolicy: Qt.NoFocus
                padding: 12
                topPadding: 10
                bottomPadding: 10
                background: CardRowBackground {
                    first: row.index === 0
                    last: row.index === list.count - 1
                }
                contentItem: RowLayout {
                    spacing: 12
                    IconBubble {
                        Layout.alignment: Qt.AlignTop
                        symbol: row.symbol
                        tint: Theme.tints[row.tint]
                        size: 32
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            text: row.headline
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        LayoutRepeater {
                            model: row.changes
                            delegate: Text {
                                required property string modelData
                                Layout.fillWidth: true
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                        TranslatedNote {
                            Layout.fillWidth: true
                            visible: row.reason !== ""
                            text: row.reason
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            text: row.meta
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption2
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            footer: Text {
                width: list.columnWidth
                x: (list.width - width) / 2
                visible: list.count > 0
                topPadding: 8
                bottomPadding: 24
                text: Tr.t("Append-only — audit records can never be edited or deleted. Showing the most recent") + " "
                      + vm.limit + "."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
}
