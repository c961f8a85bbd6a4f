import QtQuick

// The season's wet weight with the active and completed batches; the medium size charts recent batches.
Item {
    id: root
    property var view: ({})
    readonly property string form: view.form ?? ""

    WidgetEmptyState {
        anchors.fill: parent
        visible: root.form === "empty"
        icon: root.view.icon ?? ""
        tint: WidgetTheme.color(root.view.tint ?? "mora")
        message: root.view.message ?? ""
    }

    Row {
        anchors.fill: parent
        visible: root.form === "small" || root.form === "medium"
        spacing: 16
        Column {
            id: figures
            width: root.form === "medium" ? Math.min(150, parent.width / 2) : parent.width
            height: parent.height
            spacing: 4
            Row {
                spacing: 4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "leaf.fill"
                    color: WidgetTheme.mora
                    size: 13
                }
                Text {
                    objectName: "harvestLabel"
                    // The stale badge lies over the top-trailing corner: the label
                    // keeps clear of it, a little smaller where it must be.
                    width: Math.min(implicitWidth, figures.width - 17 - (staleBadge.visible ? staleBadge.width + 6 : 0))
                    text: root.view.label ?? ""
                    textFormat: Text.PlainText
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: WidgetTheme.caption2 - 2
                    elide: Text.ElideRight
                    font.pixelSize: WidgetTheme.caption
                    font.weight: Font.DemiBold
                    color: WidgetTheme.mora
                }
            }
            Item {
                width: 1
                height: root.form === "small"
                        ? Math.max(0, figures.height - 17 - weight.height - unit.height - counts.height - 4 * figures.spacing)
                        : 0
            }
            Text {
                id: weight
                width: parent.width
                text: root.view.weight ?? ""
                textFormat: Text.PlainText
                font.pixelSize: root.form === "small" ? WidgetTheme.title : WidgetTheme.title2
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: font.pixelSize * 0.6
                maximumLineCount: 1
                color: WidgetTheme.primaryText
            }
            Text {
                id: unit
                text: root.view.unit ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption2
                color: WidgetTheme.secondaryText
            }
            Item {
                width: 1
                height: root.form === "medium"
                        ? Math.max(0, figures.height - 17 - weight.height - unit.height - active.height - completed.height - 5 * figures.spacing)
                        : 0
            }
            Text {
                id: counts
                visible: root.form === "small"
                text: root.view.counts ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                color: WidgetTheme.slate
            }
            Text {
                id: active
                visible: root.form === "medium"
                text: root.view.active ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                color: WidgetTheme.slate
            }
            Text {
                id: completed
                visible: root.form === "medium"
                text: root.view.completed ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                color: WidgetTheme.secondaryText
            }
        }
        BarChart {
            visible: root.form === "medium" && (root.view.bars ?? []).length > 0
            width: parent.width - figures.width - parent.spacing
            height: parent.height - 14
            y: 14
            values: root.view.bars ?? []
            chartScale: root.view.scale ?? ({ top: 1, ticks: [] })
            barColor: WidgetTheme.mora
            radius: 2
        }
    }
    WidgetStaleBadge {
        id: staleBadge
        objectName: "harvestStaleBadge"
        anchors.right: parent.right
        anchors.top: parent.top
        visible: root.form !== "empty" && text !== ""
        text: root.view.stale ?? ""
    }
}
