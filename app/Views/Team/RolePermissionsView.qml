import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// What one role may do: every permission by module, granted ones ticked,
// high-risk ones marked. Reads only.
Item {
    id: root
    property string roleId
    property string roleName
    property string roleDescription

    // The role was deleted elsewhere: the page goes back, and says why there.
    signal roleGone(string line)

    RolePermissionsViewModel {
        id: vm
        roleId: root.roleId
        shown: root.visible
        onRoleGone: function(line) {
            root.roleGone(line)
            if (root.StackView.view && root.StackView.index > 0)
                root.StackView.view.pop()
        }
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
        PageHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            title: Tr.t(root.roleName)
            translateTitle: false
            page: root
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 40, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 22
                Item { implicitHeight: 4 }

                ColumnLayout {
                    visible: vm.errorText !== "" && vm.catalogCount === 0 && !vm.loading
                    Layout.fillWidth: true
                    spacing: 8
                    ErrorLine {
                        text: vm.errorText
                        Layout.fillWidth: true
                    }
                    AppButton {
                        role: "secondary"
                        text: Tr.t("Retry")
                        onClicked: vm.load()
                    }
                }
                ErrorLine {
                    visible: vm.errorText !== "" && vm.catalogCount > 0
                    text: vm.errorText
                    Layout.fillWidth: true
                }

                FormSection {
                    visible: !(vm.errorText !== "" && vm.catalogCount === 0) && !vm.gone
                    Text {
                        visible: root.roleDescription !== ""
                        Layout.fillWidth: true
                        text: root.roleDescription !== "" ? Tr.t(root.roleDescription) : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t("Permissions granted")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                        Text {
                            objectName: "grantedCount"
                            text: vm.grantedCount + " / " + vm.catalogCount
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                    }
                }

                LayoutRepeater {
                    model: vm.sections
                    delegate: FormSection {
                        id: permissionSection
                        required property var modelData
                        header: permissionSection.modelData.title
                        LayoutRepeater {
                            model: permissionSection.modelData.items
                            delegate: RowLayout {
                                id: permission
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 10
                                Icon {
                                    symbol: permission.modelData.granted ? "checkmark.circle.fill" : "circle"
                                    color: permission.modelData.granted ? Theme.moraText : Theme.secondaryText
                                    size: 18
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 1
                                    Text {
                                        Layout.fillWidth: true
                                        text: permission.modelData.description
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: Theme.subheadline
                                        font.weight: Font.Medium
                                        color: permission.modelData.granted ? Theme.text : Theme.secondaryText
                                    }
                                    Text {
                                        text: permission.modelData.key
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.caption2
                                        font.family: "monospace"
                                        color: Theme.secondaryText
                                    }
                                }
                                Icon {
                                    visible: permission.modelData.highRisk
                                    symbol: "exclamationmark.shield"
                                    color: Theme.amberText
                                    size: Theme.caption
                                    Accessible.name: Tr.t("High risk")
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 16 }
            }
        }
    }

    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }
}
