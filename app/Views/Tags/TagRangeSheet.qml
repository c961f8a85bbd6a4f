import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Picks plants by a range of official tags: a first tag and an optional last
// tag, with suggestions from `source`, or the list's lowest tag in one tap.
// `selected` gives the full tags the texts stand for (the last digits of a tag
// resolve through the suggestions, a short last tag through the first one);
// the presenter selects the plants.
Sheet {
    id: root
    // The lowest tag of the presenter's list, when known.
    property string firstAvailableTag
    property TagSource source: null
    signal selected(string first, string last)

    readonly property bool valid: TagNumbers.trimmedWhitespace(first.text) !== ""
    readonly property string firstTag: first.resolved
    readonly property string lastTag: {
        if (TagNumbers.trimmedWhitespace(last.text) === "")
            return ""
        const expanded = TagNumbers.expandEndTag(root.firstTag, TagNumbers.normalized(last.text))
        return last.resolved !== TagNumbers.normalized(last.text) || expanded === undefined ? last.resolved : expanded
    }
    readonly property string openEndedHint: TagNumbers.trimmedWhitespace(first.text) === ""
        ? "Enter or scan a First tag to enable Select."
        : TagNumbers.trimmedWhitespace(last.text) === ""
          ? "Will select this tag and every tagged plant after it in this list."
          : "Will select every tagged plant between the two tags (inclusive)."

    preferredWidth: 520
    // Each opening is a new range: what was typed for the last one is gone.
    onAboutToShow: {
        first.text = ""
        last.text = ""
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: Tr.t("Select tag range")
            confirmText: "Select"
            confirmEnabled: root.valid
            onCancelled: root.close()
            onConfirmed: {
                root.selected(root.firstTag, root.lastTag)
                root.close()
            }
        }
        ColumnLayout {
            spacing: 16
            Layout.fillWidth: true
            Layout.margins: 16
            FormSection {
                visible: root.firstAvailableTag !== ""
                footer: "Tap to fill First tag with the lowest tag in this list."
                PressableCard {
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Button
                    Accessible.name: Tr.t("Use first available tag")
                    onClicked: first.text = root.firstAvailableTag
                    contentItem: ColumnLayout {
                        spacing: 4
                        Text {
                            text: Tr.t("First available")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: Theme.moraText
                        }
                        Text {
                            text: root.firstAvailableTag
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: Theme.text
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: Math.round(Theme.caption * 0.7)
                            Layout.fillWidth: true
                        }
                    }
                }
            }
            FormSection {
                header: "Tag range"
                footer: root.openEndedHint
                TagAutocompleteField {
                    id: first
                    placeholder: Tr.t("First tag — last digits or scan")
                    source: root.source
                    scanLabel: Tr.t("Scan first tag")
                    fillOnly: true
                }
                TagAutocompleteField {
                    id: last
                    placeholder: Tr.t("Last tag (optional)")
                    source: root.source
                    scanLabel: Tr.t("Scan last tag")
                    fillOnly: true
                }
            }
        }
    }
}
