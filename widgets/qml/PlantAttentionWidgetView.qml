import QtQuick

// How many plants are flagged for attention, or all clear.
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

    Item {
        anchors.fill: parent
        visible: root.form === "flagged"
        Symbol {
            symbol: "exclamationmark.triangle.fill"
            color: WidgetTheme.red
            size: WidgetTheme.title3
        }
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 4
            Text {
                width: parent.width
                text: root.view.count ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 38
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 38 * 0.6
                maximumLineCount: 1
                color: WidgetTheme.red
            }
            Text {
                width: parent.width
                text: root.view.caption ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                color: WidgetTheme.red
            }
        }
    }

    Column {
        anchors.centerIn: parent
        visible: root.form === "clear"
        spacing: 8
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "checkmark.circle.fill"
            color: WidgetTheme.mora
            size: 34
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.view.title ?? ""
            textFormat: Text.PlainText
            font.pixelSize: WidgetTheme.headline
            font.weight: Font.DemiBold
            color: WidgetTheme.mora
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.view.subtitle ?? ""
            textFormat: Text.PlainText
            font.pixelSize: WidgetTheme.caption
            color: WidgetTheme.secondaryText
        }
    }

    WidgetStaleBadge {
        anchors.right: parent.right
        anchors.top: parent.top
        visible: root.form !== "empty" && text !== ""
        text: root.view.stale ?? ""
    }
}
