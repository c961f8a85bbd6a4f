import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// App settings: the installed build, the appearance, the update check and
// the release history.
Item {
    id: root

    AppSettingsViewModel { id: model }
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
                            color: "white"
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
                            color: Theme.faded(Theme.slate, 0.55)
                        }
                    }
                }
            }

            FormSection {
                header: "Appearance"
                footer: "System follows your device light or dark setting."
                RowLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Accessible.name: Tr.t("Appearance")
                    Repeater {
                        model: [{ value: "system", label: "System" }, { value: "light", label: "Light" }, { value: "dark", label: "Dark" }]
                        delegate: Button {
                            required property var modelData
                            Layout.fillWidth: true
                            text: Tr.t(modelData.label)
                            checkable: true
                            checked: Appearance.effective === modelData.value
                            highlighted: checked
                            palette.highlight: Theme.mora
                            onClicked: Appearance.raw = modelData.value
                        }
                    }
                }
            }

            FormSection {
                header: "Updates"

                // idle or checking
                Button {
                    visible: model.status === "idle" || model.status === "checking"
                    enabled: model.status !== "checking"
                    flat: true
                    Layout.fillWidth: true
                    onClicked: model.checkForUpdates()
                    contentItem: RowLayout {
                        spacing: 8
                        Icon { symbol: "arrow.triangle.2.circlepath"; color: Theme.mora }
                        Text {
                            text: Tr.t("Check for updates")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.mora
                        }
                        Item { Layout.fillWidth: true }
                        Spinner { visible: model.status === "checking" }
                    }
                }

                // up to date
                RowLayout {
                    visible: model.status === "upToDate"
                    spacing: 10
                    Icon { symbol: "checkmark.circle.fill"; color: Theme.mora; size: 20 }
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
                            text: Tr.t("Version") + " " + model.version + " " + Tr.t("is the latest version")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.faded(Theme.slate, 0.55)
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
                        Icon { symbol: "sparkles"; color: Theme.amber }
                        Text {
                            text: Tr.t("Version") + " " + model.availableVersion + " " + Tr.t("is available")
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
                        color: Theme.faded(Theme.slate, 0.6)
                        Layout.fillWidth: true
                    }
                    Button {
                        flat: true
                        onClicked: model.openStorePage()
                        contentItem: RowLayout {
                            spacing: 6
                            Icon { symbol: "arrow.down.circle.fill"; color: Theme.mora }
                            Text {
                                text: Tr.t("Update now")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.DemiBold
                                color: Theme.mora
                            }
                        }
                    }
                }

                // unavailable
                RowLayout {
                    visible: model.status === "unavailable"
                    spacing: 8
                    Layout.fillWidth: true
                    Icon { symbol: "info.circle"; color: Theme.faded(Theme.slate, 0.4) }
                    Text {
                        text: Tr.t(model.unavailableMessage)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.faded(Theme.slate, 0.7)
                        Layout.fillWidth: true
                    }
                }

                Button {
                    visible: model.status === "upToDate" || model.status === "unavailable"
                    flat: true
                    onClicked: model.checkForUpdates()
                    contentItem: RowLayout {
                        spacing: 8
                        Icon { symbol: "arrow.triangle.2.circlepath"; color: Theme.mora }
                        Text {
                            text: Tr.t("Check again")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.mora
                        }
                    }
                }
            }

            FormSection {
                PressableCard {
                    Layout.fillWidth: true
                    onClicked: root.StackView.view ? root.StackView.view.push(Router.viewUrlOf("ReleaseHistoryView"))
                                                   : history.open()
                    contentItem: RowLayout {
                        spacing: 10
                        Icon { symbol: "sparkles"; color: Theme.mora; size: 20 }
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
                                color: Theme.faded(Theme.slate, 0.55)
                            }
                        }
                        Icon { symbol: "chevron.right"; color: Theme.faded(Theme.slate, 0.4) }
                    }
                }
            }

            FormSection {
                header: "About"
                Layout.bottomMargin: 24
                Repeater {
                    model: [{ title: "Version", value: model.version }, { title: "Build", value: model.build }, { title: "Bundle ID", value: model.bundleId }]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Text {
                            text: Tr.t(modelData.title)
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.slate
                            Layout.fillWidth: true
                        }
                        Text {
                            text: modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: modelData.title === "Bundle ID" ? Theme.callout : Theme.body
                            color: Theme.faded(Theme.slate, 0.6)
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
