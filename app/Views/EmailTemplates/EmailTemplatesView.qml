import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The e-mails the backend sends for the organization, each opening its editor.
// Opened from the person menu's "Email templates".
Item {
    id: root

    EmailTemplatesViewModel { id: vm; shown: root.visible }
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
            title: "Email templates"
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
                ErrorLine {
                    visible: vm.errorText !== ""
                    text: vm.errorText
                    Layout.fillWidth: true
                }
                FormSection {
                    footer: "These are the emails Tilmora sends on your organization's behalf. Placeholders in double braces are filled in automatically when each email is sent."
                    LayoutRepeater {
                        model: vm.templates
                        delegate: ListRow {
                            required property var modelData
                            Layout.fillWidth: true
                            leftPadding: 0
                            rightPadding: 4
                            title: modelData.title
                            subtitle: modelData.sentWhen
                            onClicked: Router.push("EmailTemplateEditor", { template: modelData })
                        }
                    }
                }
                ColumnLayout {
                    visible: !vm.loading && vm.templates.length === 0 && vm.errorText === ""
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    spacing: 8
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "envelope"
                        color: Theme.secondaryText
                        size: 40
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("No templates")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headline
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: Tr.t("No email templates found for this organization.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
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
