import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Tilmora

// A calendar day: the date as a button that opens a month to pick from.
// Dates only: `picked` hands out local midnight of the chosen day. With
// `minimumDate` set, earlier days cannot be picked nor the months before it
// turned to. The month takes the keyboard when it opens (see MonthGrid);
// Escape closes it unchanged.
AppButton {
    id: root
    property date date: new Date()
    // The first day that can be picked; undefined for no limit.
    property var minimumDate
    signal picked(date date)

    readonly property bool atMinimumMonth: minimumDate !== undefined && minimumDate !== null
        && grid.year * 12 + grid.month <= minimumDate.getFullYear() * 12 + minimumDate.getMonth()

    role: "secondary"
    // Read in the chosen language, again when it changes.
    text: Translator.revision >= 0 ? Format.day(root.date) : ""
    onClicked: {
        grid.month = root.date.getMonth()
        grid.year = root.date.getFullYear()
        grid.currentDate = grid.dayOnly(root.date)
        popup.y = root.calendarY()
        popup.open()
    }

    // Below the field where the month fits there, else above it when it fits
    // there; else below, kept inside the window by the popup's margins.
    function calendarY() {
        const windowHeight = root.Window.height
        const top = root.mapToItem(null, 0, 0).y
        const needed = popup.implicitHeight + popup.margins
        if (top + root.height + needed <= windowHeight || top < needed)
            return root.height
        return -popup.implicitHeight
    }

    // Templates, not Controls: Controls has a MonthGrid of its own that would shadow ours.
    T.Popup {
        id: popup
        padding: 10
        margins: 8
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        modal: false
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        focus: true
        onOpened: grid.forceActiveFocus()
        onClosed: root.forceActiveFocus()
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
                    enabled: !root.atMinimumMonth
                    onClicked: grid.moveMonths(-1)
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: new Date(grid.year, grid.month, 1).toLocaleDateString(grid.locale, "MMMM yyyy")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                AppToolButton {
                    symbol: "chevron.right"
                    iconSize: Theme.iconSize
                    toolTip: Tr.t("Next month")
                    onClicked: grid.moveMonths(1)
                }
            }
            DayOfWeekRow {
                locale: grid.locale
                cellWidth: grid.cellSize
            }
            MonthGrid {
                id: grid
                selectedDate: root.date
                minimumDate: root.minimumDate
                onPicked: function(day) {
                    root.picked(day)
                    popup.close()
                }
            }
        }
    }
}
