pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The cultivar list behind CultivarPickerField: "Not specified", "New
// cultivar…" and the cultivars grouped by category, searchable by name. A
// retired cultivar shows only while it is the current choice. Choosing a row
// reports it with `chosen` and closes the sheet; "Close" changes nothing.
Sheet {
    id: root
    property var cultivars: []
    property string selection
    signal chosen(string value)

    preferredWidth: 460

    function choose(value) {
        root.chosen(value)
        root.close()
    }

    onAboutToShow: {
        search.text = ""
        picker.search = ""
        search.forceActiveFocus()
    }

    CultivarPickerModel {
        id: picker
        cultivars: root.cultivars
        selection: root.selection
    }

    component ChoiceRow: ListRow {
        id: choice
        property bool selected: false
        chevron: false
        subtitleColor: Theme.amberText
        Layout.fillWidth: true
        Icon {
            opacity: choice.selected ? 1 : 0
            symbol: "checkmark"
            size: Theme.subheadline
            color: Theme.moraText
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: Tr.t("Cultivar")
            cancelText: "Close"
            onCancelled: root.close()
        }
        SearchField {
            id: search
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            placeholderText: Tr.t("Search cultivars")
            onTextEdited: picker.search = text
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(list.implicitHeight + 24, 520)
            contentWidth: availableWidth
            ColumnLayout {
                id: list
                x: 16
                width: scroll.availableWidth - 32
                spacing: 12

                ListCard {
                    Layout.fillWidth: true
                    ChoiceRow {
                        title: Tr.t("Not specified")
                        selected: root.selection === ""
                        onClicked: root.choose("")
                    }
                    ChoiceRow {
                        symbol: "plus"
                        title: Tr.t("New cultivar…")
                        selected: root.selection === "__new__"
                        onClicked: root.choose("__new__")
                    }
                }
                LayoutRepeater {
                    model: picker.sections
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            text: section.modelData.category
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                            Layout.leftMargin: 14
                        }
                        ListCard {
                            Layout.fillWidth: true
                            LayoutRepeater {
                                model: section.modelData.items
                                delegate: ChoiceRow {
                                    required property var modelData
                                    title: modelData.name
                                    subtitle: modelData.retired ? Tr.t("Retired") : ""
                                    selected: modelData.selected
                                    onClicked: root.choose(modelData.id)
                                }
                            }
                        }
                    }
                }
                Text {
                    visible: picker.noMatches
                    text: Tr.t("No cultivars match your search.")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                    Layout.leftMargin: 14
                }
            }
        }
    }
}
