pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The certificates tab: licences, permits, policies and reports by how soon
// they expire, each opening its detail sheet; adding one with the permission.
Item {
    id: root

    CertificatesViewModel {
        id: vm
        shown: root.visible
        onOpenCertificate: function(certificate) { root.openDetail(certificate) }
    }
    Component.onCompleted: vm.appear()

    function openDetail(certificate) {
        detail.certificate = certificate
        detail.open()
    }
    function tint(name) { return Theme.tintTexts[name] }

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
            spacing: 8
            FarmScopeMenu {}
            PageHeader {
                title: "Certificates"
                page: root
                Layout.fillWidth: true
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
            AppToolButton {
                visible: vm.canAdd
                symbol: "plus"
                toolTip: Tr.t("Add certificate")
                onClicked: addSheet.open()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 32, 860)
                x: (scroll.availableWidth - width) / 2
                spacing: 16

                Item { implicitHeight: 2 }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: vm.errorText !== "" && vm.count > 0
                    text: vm.count > 0 ? vm.errorText : ""
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: vm.missingDeepLinkId !== ""
                    spacing: 8
                    Icon { symbol: "exclamationmark.triangle"; color: Theme.amberText; size: 16 }
                    Text {
                        Layout.fillWidth: true
                        text: Tr.t("That certificate from your notification is no longer here — it may have been renewed or removed.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.amberText
                    }
                    AppToolButton {
                        symbol: "xmark"
                        toolTip: Tr.t("Dismiss")
                        compact: true
                        onClicked: vm.dismissMissingDeepLink()
                    }
                }

                LayoutRepeater {
                    model: vm.sections
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 6
                        RowLayout {
                            Layout.leftMargin: 14
                            spacing: 6
                            Icon { symbol: "circle.fill"; color: root.tint(section.modelData.tint); size: 10 }
                            Text {
                                text: Tr.tIn(section.modelData.title, "certificate section")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                color: root.tint(section.modelData.tint)
                            }
                        }
                        ListCard {
                            Layout.fillWidth: true
                            LayoutRepeater {
                                model: section.modelData.rows
                                delegate: ListRow {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    separator: index > 0
                                    symbol: modelData.symbol
                                    tint: Theme[section.modelData.tint]
                                    title: modelData.title
                                    subtitle: Tr.t(modelData.countdown)
                                    subtitleColor: root.tint(section.modelData.tint)
                                    detail: modelData.detail
                                    Accessible.name: modelData.title
                                    onClicked: root.openDetail(vm.certificate(modelData.id))
                                    StatusChip {
                                        text: Tr.t(row.modelData.kind)
                                        color: Theme.moraLight
                                        foreground: Theme.moraDark
                                    }
                                }
                            }
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    visible: vm.count === 0
                    implicitHeight: Math.max(260, scroll.height - 80)
                    BrandLoadingView {
                        anchors.centerIn: parent
                        visible: vm.loading
                        variant: "compact"
                        markSize: 48
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText !== ""
                        symbol: "exclamationmark.triangle"
                        title: "Couldn't load certificates"
                        description: vm.errorText
                        actionText: "Retry"
                        onAction: vm.reload()
                    }
                    HarvestEmptyState {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 420)
                        visible: !vm.loading && vm.errorText === ""
                        symbol: "checkmark.seal"
                        title: "No certificates yet"
                        description: Tr.t(vm.emptyDescription)
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    CertificateDetailSheet { id: detail }
    AddCertificateSheet { id: addSheet }
}
