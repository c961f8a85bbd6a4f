pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tilmora

// The discrepancies the backend found when the count was completed: loading
// until the first read ends, then the cards, "every space matched" (only when
// the read said so) or the failure with Retry.
ColumnLayout {
    id: root
    property var model: null
    signal resolveRequested(string id)
    spacing: 12

    Text {
        text: Tr.t("Discrepancies")
        textFormat: Text.PlainText
        font.pixelSize: Theme.title2
        font.weight: Font.Bold
        color: Theme.text
    }

    BrandLoadingView {
        visible: !!root.model && root.model.discrepancyState === "loading"
        Layout.fillWidth: true
        variant: "compact"
        markSize: 48
    }

    MessageBar {
        visible: !!root.model && root.model.discrepancyState === "failed"
        Layout.fillWidth: true
        kind: "error"
        text: Tr.t("Couldn't load discrepancies for this count.")
        AppButton {
            text: Tr.t("Retry")
            onClicked: root.model.loadDiscrepancies()
        }
    }

    MessageBar {
        visible: !!root.model && root.model.discrepancyState === "loaded" && root.model.discrepancies.length === 0
        Layout.fillWidth: true
        kind: "positive"
        text: Tr.t("Every space matched Tilmora — nothing to reconcile.")
    }

    LayoutRepeater {
        model: root.model && root.model.discrepancyState === "loaded" ? root.model.discrepancies : []
        delegate: Rectangle {
            id: card
            required property var modelData
            Layout.fillWidth: true
            implicitHeight: cardColumn.implicitHeight + 32
            radius: 16
            color: Theme.card
            border.width: 1
            border.color: modelData.settled ? Theme.faded(Theme.warmNeutral, 0.6) : Theme.faded(Theme.red, 0.35)
            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.place
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    StatusChip {
                        text: card.modelData.severityLabel
                        color: Theme.faded(Theme.tints[card.modelData.severityTone], 0.18)
                        foreground: Theme.tintTexts[card.modelData.severityTone]
                    }
                    StatusChip {
                        text: card.modelData.statusLabel
                        color: card.modelData.settled ? Theme.moraLight : Theme.faded(Theme.amber, 0.25)
                        foreground: card.modelData.settled ? Theme.moraDark : Theme.text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 24
                    CountValue { caption: Tr.t("expected"); value: card.modelData.expectedText }
                    CountValue { caption: Tr.t("counted"); value: card.modelData.countedText }
                    CountValue {
                        caption: Tr.t("difference")
                        value: card.modelData.differenceText
                        valueColor: card.modelData.differenceNegative ? Theme.redText : Theme.moraText
                        bold: true
                    }
                    Item { Layout.fillWidth: true }
                    AppButton {
                        visible: !card.modelData.settled && !!root.model && root.model.canResolve
                        text: Tr.t("Resolve")
                        onClicked: root.resolveRequested(card.modelData.id)
                    }
                }
                Text {
                    visible: card.modelData.resolution !== ""
                    Layout.fillWidth: true
                    text: Tr.t("Resolution") + ": " + card.modelData.resolution
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                }
            }
        }
    }

    Text {
        visible: !!root.model && root.model.discrepancyState === "loaded" && root.model.discrepancies.length > 0
                 && !root.model.canResolve
        Layout.fillWidth: true
        text: Tr.t("You don't have access to resolve discrepancies. Ask a teammate with reconciliation access — they can do it from either this app or the web portal.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
}
