import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// App settings: the installed build, the appearance, the update check and
// the release history.
Item {
    id: root

    AppSettingsViewModel { id: model; shown: root.visible }
    Component.onCompleted: model.checkForUpdates()

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 48, 640)
            x: (scroll.availableWidth - width) / 2
            spacing: 22

            PageHeader {
                title: "App Settings"
                page: root
                Layout.fillWidth: true
                Layout.topMargin: 24
            }

            // Identity
            FormSection {
                RowLayout {
                    spacing: 14
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    Rectangle {
                        implicitWidth: 52
                        implicitHeight: 52
                        radius: 12
                        color: Theme.mora
                        Icon {
                            anchors.centerIn: parent
                            symbol: "leaf.fill"
                            color: Theme.onAccent
                            size: 26
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Text {
                            text: "Tilmora"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.headline
                            font.weight: Font.DemiBold
                            color: Theme.slate
                        }
                        Text {
                            text: Tr.t("Version") + " " + model.version + " (" + model.build + ")"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            FormSection {
                header: "Appearance"
                footer: "System follows your device light or dark setting."
                SegmentedSelector {
                    Layout.fillWidth: true
                    Accessible.name: Tr.t("Appearance")
                    model: [{ value: "system", label: "System" }, { value: "light", label: "Light" }, { value: "dark", label: "Dark" }]
                    currentValue: Appearance.effective
                    onActivated: function(value) { Appearance.raw = value }
                }
            }

            FormSection {
                header: "Updates"

                // idle or checking
                AppButton {
                    visible: model.status === "idle" || model.status === "checking"
                    enabled: model.status !== "checking"
                    role: "flat"
                    symbol: "arrow.triangle.2.circlepath"
                    busy: model.status === "checking"
                    text: Tr.t("Check for updates")
                    onClicked: model.checkForUpdates()
                }

                // up to date
                RowLayout {
                    visible: model.status === "upToDate"
                    spacing: 10
                    Icon { symbol: "checkmark.circle.fill"; color: Theme.moraText; size: Theme.iconSize + 4 }
                    ColumnLayout {
                        spacing: 2
                        Text {
                            text: Tr.t("You're up to date")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.slate
                        }
                        Text {
                            text: Tr.format("Version {0} is the latest version", model.version)
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }

                // available
                ColumnLayout {
                    visible: model.status === "available"
                    spacing: 6
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 8
                        Icon { symbol: "sparkles"; color: Theme.amberText; size: Theme.iconSize }
                        Text {
                            text: Tr.format("Version {0} is available", model.availableVersion)
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.slate
                        }
                    }
                    Text {
                        visible: model.availableNotes !== ""
                        text: model.availableNotes
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 6
                        elide: Text.ElideRight
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                        Layout.fillWidth: true
                    }
                    AppButton {
                        role: "default"
                        symbol: "arrow.down.circle.fill"
                        text: Tr.t("Update now")
                        onClicked: model.openStorePage()
                    }
                }

                // unavailable
                RowLayout {
                    visible: model.status === "unavailable"
                    spacing: 8
                    Layout.fillWidth: true
                    Icon { symbol: "info.circle"; color: Theme.secondaryText; size: Theme.iconSize }
                    Text {
                        text: Tr.t(model.unavailableMessage)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                        Layout.fillWidth: true
                    }
                }

                AppButton {
                    visible: model.status === "upToDate" || model.status === "unavailable"
                    role: "flat"
                    symbol: "arrow.triangle.2.circlepath"
                    text: Tr.t("Check again")
                    onClicked: model.checkForUpdates()
                }
            }

            FormSection {
                PressableCard {
                    Layout.fillWidth: true
                    radius: Theme.controlRadius
                    Accessible.name: Tr.t("What's New")
                    onClicked: root.StackView.view ? root.StackView.view.push(Router.viewUrlOf("ReleaseHistoryView"))
                                                   : history.open()
                    contentItem: RowLayout {
                        spacing: 10
                        Icon { symbol: "sparkles"; color: Theme.moraText; size: Theme.iconSize + 4 }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                text: Tr.t("What's New")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.DemiBold
                                color: Theme.slate
                            }
                            Text {
                                text: Tr.t("Everything added in recent updates")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                        Icon { symbol: "chevron.right"; color: Theme.secondaryText; size: Theme.caption }
                    }
                }
            }

            FormSection {
                header: "About"
                Layout.bottomMargin: 24
                LayoutRepeater {
                    model: [{ title: "Version", value: model.version }, { title: "Build", value: model.build }, { title: "Bundle ID", value: model.bundleId }]
                    delegate: RowLayout {
                        id: aboutRow
                        required property var modelData
                        Layout.fillWidth: true
                        Text {
                            text: Tr.t(aboutRow.modelData.title)
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.slate
                            Layout.fillWidth: true
                        }
                        Text {
                            text: aboutRow.modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: aboutRow.modelData.title === "Bundle ID" ? Theme.callout : Theme.body
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }

    // Outside a tab's stack (opened from elsewhere) the history shows in a sheet.
    Sheet {
        id: history
        preferredWidth: 600
        height: Math.min(640, parent ? parent.height - 48 : 640)
        ReleaseHistoryView { anchors.fill: parent }
    }
}
