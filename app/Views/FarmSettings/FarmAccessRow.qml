pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One member who reaches the farm: name, e-mail and the roles as chips (farm
// roles first). A member holding a role on this farm alone can lose it: a right
// click opens the menu, and the visible button does the same.
Item {
    id: root
    // {membershipId, name, email, canRevoke, chips: [{name, organization}]}
    property var member: ({})
    signal removeRequested

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 4
    Accessible.name: member.name || ""

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: root.member.canRevoke === true
        onTapped: menu.popup()
    }
    AppMenu {
        id: menu
        AppMenuItem {
            text: Tr.t("Remove")
            symbol: "person.badge.minus"
            destructive: true
            onTriggered: root.removeRequested()
        }
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: root.member.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                visible: (root.member.email || "") !== ""
                Layout.fillWidth: true
                text: root.member.email || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: root.member.chips || []
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool organization: modelData.organization === true
                        implicitWidth: chipRow.implicitWidth + 16
                        implicitHeight: chipRow.implicitHeight + 6
                        width: Math.min(implicitWidth, row.width)
                        height: implicitHeight
                        radius: height / 2
                        color: organization ? Theme.faded(Theme.slate, 0.16) : Theme.faded(Theme.mora, 0.12)
                        RowLayout {
                            id: chipRow
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, chip.width - 16)
                            spacing: 4
                            Icon {
                                symbol: chip.organization ? "globe.americas.fill" : "leaf.fill"
                                color: chip.organization ? Theme.secondaryText : Theme.moraText
                                size: Theme.caption2
                            }
                            Text {
                                Layout.fillWidth: true
                                text: chip.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption2
                                font.weight: Font.DemiBold
                                color: chip.organization ? Theme.secondaryText : Theme.moraText
                            }
                            Text {
                                visible: chip.organization
                                text: Tr.t("all farms")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption2
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }
        }
        AppToolButton {
            visible: root.member.canRevoke === true
            symbol: "person.badge.minus"
            toolTip: Tr.t("Remove access")
            onClicked: root.removeRequested()
        }
    }
}
