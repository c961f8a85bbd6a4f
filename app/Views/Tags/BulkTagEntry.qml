pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Collects official tags inside a form, one by one or as a range, and lists
// them with their count, a remove button each and "Clear". The form owns the
// list through `tags`; `source` gives suggestions and, when it expands ranges,
// the range entry.
ColumnLayout {
    id: root
    property alias tags: vm.tags
    // "package" words the list field for package tags.
    property string kind: "plant"
    // The entry section's header; already translated.
    property string headerTitle
    property string firstAvailable
    property alias source: vm.source

    spacing: 16
    Layout.fillWidth: true

    BulkTagEntryModel { id: vm }

    SegmentedSelector {
        visible: vm.source !== null && vm.source.expandsRanges
        Accessible.name: Tr.t("Add tags")
        model: [{ value: "list", label: "One or many" }, { value: "range", label: "Range" }]
        currentValue: vm.mode === "range" ? "range" : "list"
        onActivated: function(value) { vm.mode = value }
        Layout.fillWidth: true
    }

    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true
        Text {
            visible: root.headerTitle !== ""
            text: root.headerTitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.secondaryText
            Layout.leftMargin: 14
        }
        FormSection {
            visible: vm.rangeEntry
            footer: vm.rangeHint
            PressableCard {
                visible: root.firstAvailable !== ""
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("Use first available tag")
                onClicked: vm.rangeFirst = root.firstAvailable
                contentItem: RowLayout {
                    spacing: 6
                    Icon { symbol: "arrow.forward.circle.fill"; color: Theme.moraText; size: Theme.caption + 2 }
                    Text {
                        text: Tr.t("First available")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: Theme.moraText
                    }
                    Text {
                        text: root.firstAvailable
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                }
            }
            TagAutocompleteField {
                placeholder: Tr.t("First tag — last digits or scan")
                text: vm.rangeFirst
                onTextChanged: vm.rangeFirst = text
                source: vm.source
                scanLabel: Tr.t("Scan first tag")
                fillOnly: true
            }
            TagAutocompleteField {
                placeholder: Tr.t("Last tag (optional)")
                text: vm.rangeLast
                onTextChanged: vm.rangeLast = text
                source: vm.source
                scanLabel: Tr.t("Scan last tag")
                fillOnly: true
            }
            AppButton {
                role: "flat"
                enabled: vm.canAddRange
                busy: vm.rangeBusy
                text: Tr.t("Add range")
                onClicked: vm.addRange()
            }
            Text {
                visible: vm.rangeError !== ""
                text: vm.rangeError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.redText
                Layout.fillWidth: true
            }
        }
        FormSection {
            visible: !vm.rangeEntry
            footer: vm.source !== null ? "Type the last few digits — matching tags appear to tap. Add as many as you like." : ""
            TagAutocompleteField {
                placeholder: root.kind === "package" ? Tr.t("Enter a package tag") : Tr.t("Enter a tag")
                source: vm.source
                exclude: vm.tags
                scanLabel: Tr.t("Scan tag")
                fillOnly: false
                onCommitted: function(tag) { vm.addTag(tag) }
            }
        }
    }

    ColumnLayout {
        visible: vm.tags.length > 0
        spacing: 6
        Layout.fillWidth: true
        RowLayout {
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Text {
                text: vm.countText
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.secondaryText
                Layout.fillWidth: true
            }
            AppButton {
                text: Tr.t("Clear")
                role: "flat"
                onClicked: vm.clear()
            }
        }
        FormSection {
            LayoutRepeater {
                model: vm.tags
                delegate: RowLayout {
                    id: tagRow
                    required property string modelData
                    spacing: 8
                    Layout.fillWidth: true
                    Text {
                        text: tagRow.modelData
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: Theme.subheadline
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                    AppToolButton {
                        symbol: "minus.circle"
                        iconColor: Theme.redText
                        iconSize: Theme.iconSize + 2
                        toolTip: Tr.t("Remove tag")
                        onClicked: vm.removeTag(tagRow.modelData)
                    }
                }
            }
        }
    }
}
