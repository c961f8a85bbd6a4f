import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A calendar day: the date as a button that opens a month to pick from.
AppButton {
    id: root
    property date date: new Date()
    signal picked(date date)

    role: "secondary"
    text: root.date.toLocaleDateString(Qt.locale(), Locale.ShortFormat)
    onClicked: {
        grid.month = root.date.getMonth()
        grid.year = root.date.getFullYear()
        popup.open()
    }

    Popup {
        id: popup
        y: root.height
        padding: 10
        background: Rectangle {
            color: Theme.card
            radius: Theme.controlRadius + 2
            border.color: Theme.fieldBorder
        }
        contentItem: ColumnLayout {
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                AppToolButton {
                    symbol: "chevron.left"
                    iconSize: Theme.iconSize
                    toolTip: Tr.t("Previous month")
                    onClicked: {
                        if (grid.month === 0) { grid.month = 11; grid.year -= 1 } else { grid.month -= 1 }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: new Date(grid.year, grid.month, 1).toLocaleDateString(Qt.locale(), "MMMM yyyy")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                AppToolButton {
                    symbol: "chevron.right"
                    iconSize: Theme.iconSize
                    toolTip: Tr.t("Next month")
                    onClicked: {
                        if (grid.month === 11) { grid.month = 0; grid.year += 1 } else { grid.month += 1 }
                    }
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                font.pixelSize: Theme.caption
                locale: grid.locale
            }
            MonthGrid {
                id: grid
                Layout.fillWidth: true
                font.pixelSize: Theme.footnote
                onClicked: function(date) {
                    // MonthGrid hands out midnight UTC; keep the same calendar day locally.
                    root.picked(new Date(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()))
                    popup.close()
                }
            }
        }
    }
}
