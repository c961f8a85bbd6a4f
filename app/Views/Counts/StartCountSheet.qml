pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Starts a count of one farm: every active space or the ones picked, with an
// optional note. Reports the new count's id (empty when the reply did not name
// it) and closes; a failure stays in the sheet.
Sheet {
    id: root
    working: form.starting
    preferredWidth: 520
    signal started(string sessionId)

    StartCountSheetModel {
        id: form
        onStarted: (sessionId) => {
            root.started(sessionId)
            root.close()
        }
    }

    function present(defaultPremisesId) {
        form.present(defaultPremisesId || "")
        open()
    }

    contentItem: ColumnLayout {
        spacing: 12
        SheetBar {
            title: Tr.t("Start a physical count")
            confirmText: "Start"
            busy: form.starting
            confirmEnabled: form.canStart
            onCancelled: root.close()
            onConfirmed: form.startCount()
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(body.implicitHeight, 520)
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                id: body
                width: scroll.availableWidth - 40
                x: 20
                spacing: 14

                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Expected plant counts are snapshotted from live Tilmora data the moment the count starts. Walk each space and record what you physically see.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }

                FormSection {
                    visible: form.showsFarms
                    header: "Farm"
                    PickerRow {
                        Layout.fillWidth: true
                        title: "Farm"
                        options: form.farms
                        currentValue: form.premisesId
                        onActivated: (value) => form.premisesId = value
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: Tr.t("Spaces")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    SegmentedSelector {
                        Layout.fillWidth: true
                        model: [
                            { value: "all", label: "All active spaces" },
                            { value: "pick", label: "Pick spaces" }
                        ]
                        currentValue: form.allSpaces ? "all" : "pick"
                        onActivated: (value) => form.allSpaces = value === "all"
                    }
                    RowLayout {
                        visible: !form.allSpaces && form.loadingSpaces
                        spacing: 8
                        Spinner {}
                        Text {
                            text: Tr.t("Loading spaces…")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                    RowLayout {
                        visible: !form.allSpaces && !form.loadingSpaces && form.spacesLoadFailed
                        Layout.fillWidth: true
                        ErrorLine {
                            Layout.fillWidth: true
                            text: Tr.t("Couldn't load spaces for this farm.")
                            symbol: "exclamationmark.triangle"
                        }
                        AppButton {
                            role: "flat"
                            text: Tr.t("Retry")
                            onClicked: form.loadSpaces()
                        }
                    }
                    ListCard {
                        visible: !form.allSpaces && !form.loadingSpaces && !form.spacesLoadFailed
                                 && form.spaces.length > 0
                        Layout.fillWidth: true
                        LayoutRepeater {
                            model: form.spaces
                            delegate: ListRow {
                                id: spaceRow
                                required property var modelData
                                Layout.fillWidth: true
                                title: spaceRow.modelData.name
                                chevron: false
                                onClicked: form.toggle(spaceRow.modelData.id)
                                Icon {
                                    visible: spaceRow.modelData.picked
                                    symbol: "checkmark"
                                    color: Theme.moraText
                                    size: 18
                                }
                            }
                        }
                    }
                    Text {
                        visible: !form.allSpaces && !form.loadingSpaces && !form.spacesLoadFailed
                                 && form.spaces.length === 0
                        text: Tr.t("No active spaces on this farm.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: Tr.t("Note")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    AppTextArea {
                        Layout.fillWidth: true
                        placeholderText: Tr.t("Optional, e.g. Monthly count")
                        minLines: 1
                        maxLines: 3
                        text: form.note
                        onEdited: (text) => form.note = text
                    }
                }

                ErrorLine {
                    Layout.fillWidth: true
                    text: form.errorText
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
