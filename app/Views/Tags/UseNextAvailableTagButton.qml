import QtQuick
import QtQuick.Layouts
import Tilmora

// The farm's next available official tag as a one-tap chip beside a first-tag
// field; `filled` gives the first tag and, for a run of `tagCount` tags, the
// last one (else an empty text).
ColumnLayout {
    id: root
    property alias premisesId: suggestion.premisesId
    property alias locationId: suggestion.locationId
    property alias kind: suggestion.kind
    property alias tagPoolId: suggestion.tagPoolId
    // "assign" or "issue"
    property alias purpose: suggestion.purpose
    property alias tagCount: suggestion.tagCount
    signal filled(string first, string last)

    spacing: 6

    NextTagSuggestion {
        id: suggestion
        onFilled: function(first, last) { root.filled(first, last) }
    }
    Component.onCompleted: suggestion.appear()
    // The form's write was refused (the suggested tag may have been taken meanwhile):
    // the next available tag is looked up again.
    function lookUpAgain() {
        suggestion.appear()
    }
    Component.onDestruction: suggestion.disappear()

    RowLayout {
        visible: suggestion.display === "progress"
        spacing: 6
        Spinner { implicitWidth: Theme.caption; implicitHeight: Theme.caption }
        Text {
            text: Tr.t("Looking up next tag…")
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
    PressableCard {
        visible: suggestion.display === "chip"
        Accessible.role: Accessible.Button
        Accessible.name: Tr.t("Fill in the farm's next available official tag")
        onClicked: suggestion.fill()
        contentItem: Rectangle {
            implicitWidth: chipRow.implicitWidth + 20
            implicitHeight: chipRow.implicitHeight + 12
            radius: height / 2
            color: Theme.faded(Theme.mora, 0.10)
            RowLayout {
                id: chipRow
                anchors.centerIn: parent
                spacing: 6
                Icon { symbol: "arrow.forward.circle.fill"; color: Theme.moraText; size: Theme.caption + 2 }
                Text {
                    text: Tr.t("Use next tag")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.moraText
                }
                Text {
                    text: suggestion.suggested
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.moraText
                }
            }
        }
    }
    Text {
        visible: suggestion.display === "chip" && suggestion.lowStock
        text: Tr.t("No unassigned tags on hand — this continues the last known sequence. Log received stickers in Tag inventory to confirm stock.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.amberText
        Layout.fillWidth: true
    }
    Text {
        visible: suggestion.display === "noTags" || suggestion.display === "noneIssued"
                 || suggestion.display === "failed"
        text: suggestion.display === "noTags"
              ? Tr.t("There are no available tags in this farm's inventory yet. Issue or log tags in Tag inventory, or leave tags off for now.")
              : suggestion.display === "noneIssued"
                ? Tr.t("No tags have been issued for this farm yet — enter a starting tag below to begin.")
                : Tr.t("Couldn't look up the next tag. Type the first tag instead.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: suggestion.display === "noTags" ? Theme.redText : Theme.secondaryText
        Layout.fillWidth: true
    }
}
