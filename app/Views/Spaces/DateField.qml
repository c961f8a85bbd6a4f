import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A calendar day: the date as a button that opens a month to pick from.
Button {
    id: root
    property date date: new Date()
    signal picked(date date)

    flat: true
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
            radius: 10
            border.color: Theme.faded(Theme.warmNeutral, 0.8)
        }
        contentItem: ColumnLayout {
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    contentItem: Icon { symbol: "chevron.left"; color: Theme.mora; size: 16 }
                    Accessible.name: Tr.t("Previous month")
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
                    color: Theme.slate
                }
                ToolButton {
                    contentItem: Icon { symbol: "chevron.right"; color: Theme.mora; size: 16 }
                    Accessible.name: Tr.t("Next month")
                    onClicked: {
                        if (grid.month === 11) { grid.month = 0; grid.year += 1 } else { grid.month += 1 }
                    }
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
            }
            MonthGrid {
                id: grid
                Layout.fillWidth: true
                onClicked: function(date) {
                    // MonthGrid hands out midnight UTC; keep the same calendar day locally.
                    root.picked(new Date(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()))
                    popup.close()
                }
            }
        }
    }
}
