pragma ComponentBehavior: Bound
import QtQuick
import Tilmora

// One month of calendar days to pick a day from (dates only: every date in
// and out is local midnight). Days before `minimumDate` are shown but cannot
// be picked. Keyboard: the arrows move a day or a week, Page Up / Page Down a
// month, Home / End to the ends of the week, Enter or Space picks the day;
// moving past the month's edge turns the month.
Item {
    id: root
    property int month: new Date().getMonth()
    property int year: new Date().getFullYear()
    // The app's language, not the process's (a machine set to C would number the weekdays).
    property var locale: Qt.locale(Translator.revision >= 0 ? Format.calendarLocaleName() : "")
    // The day shown as chosen; undefined for none.
    property var selectedDate
    // The first day that can be picked; undefined for no limit.
    property var minimumDate
    // The day the keyboard is on; follows the month when the month is turned.
    property date currentDate: new Date(year, month, 1)
    property real cellSize: Theme.controlHeight

    signal picked(date date)

    function dayOnly(d) {
        return new Date(d.getFullYear(), d.getMonth(), d.getDate())
    }
    function sameDay(a, b) {
        return a !== undefined && a !== null && b !== undefined && b !== null
            && a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth()
            && a.getDate() === b.getDate()
    }
    function pickable(d) {
        return root.minimumDate === undefined || root.minimumDate === null
            || dayOnly(d) >= dayOnly(root.minimumDate)
    }
    function showMonthOf(d) {
        root.month = d.getMonth()
        root.year = d.getFullYear()
    }
    // Puts the keyboard on a day (never before the minimum), turning the
    // month when the day leaves this one.
    function moveTo(d) {
        if (!pickable(d))
            d = dayOnly(root.minimumDate)
        currentDate = d
        if (d.getMonth() !== month || d.getFullYear() !== year)
            showMonthOf(d)
    }
    function moveBy(days) {
        moveTo(new Date(currentDate.getFullYear(), currentDate.getMonth(), currentDate.getDate() + days))
    }
    // The same day of another month, or that month's last day when it is shorter.
    function moveMonths(months) {
        const c = currentDate
        const firstOfTarget = new Date(c.getFullYear(), c.getMonth() + months, 1)
        const lastDay = new Date(firstOfTarget.getFullYear(), firstOfTarget.getMonth() + 1, 0).getDate()
        moveTo(new Date(firstOfTarget.getFullYear(), firstOfTarget.getMonth(), Math.min(c.getDate(), lastDay)))
    }
    function pick(d) {
        if (!pickable(d))
            return
        currentDate = dayOnly(d)
        picked(dayOnly(d))
    }
    // The first cell: the locale's first weekday on or before the 1st.
    readonly property date firstCell: {
        const first = new Date(year, month, 1)
        const offset = (first.getDay() - locale.firstDayOfWeek + 7) % 7
        return new Date(year, month, 1 - offset)
    }

    implicitWidth: cellSize * 7
    implicitHeight: cellSize * 6
    activeFocusOnTab: true
    Accessible.role: Accessible.Table
    Accessible.name: new Date(year, month, 1).toLocaleDateString(locale, "MMMM yyyy")

    Keys.onPressed: function(event) {
        switch (event.key) {
        case Qt.Key_Left: root.moveBy(-1); break
        case Qt.Key_Right: root.moveBy(1); break
        case Qt.Key_Up: root.moveBy(-7); break
        case Qt.Key_Down: root.moveBy(7); break
        case Qt.Key_PageUp: root.moveMonths(-1); break
        case Qt.Key_PageDown: root.moveMonths(1); break
        case Qt.Key_Home:
            root.moveBy(-((root.currentDate.getDay() - root.locale.firstDayOfWeek + 7) % 7)); break
        case Qt.Key_End:
            root.moveBy(6 - (root.currentDate.getDay() - root.locale.firstDayOfWeek + 7) % 7); break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            root.pick(root.currentDate); break
        default:
            return
        }
        event.accepted = true
    }

    Grid {
        columns: 7
        Repeater {
            model: 42
            Rectangle {
                id: cell
                required property int index
                readonly property date day: new Date(root.firstCell.getFullYear(), root.firstCell.getMonth(),
                                                     root.firstCell.getDate() + index)
                readonly property bool inMonth: day.getMonth() === root.month
                readonly property bool selected: root.sameDay(day, root.selectedDate)
                readonly property bool isCurrent: root.sameDay(day, root.currentDate)
                readonly property bool isToday: root.sameDay(day, new Date())
                readonly property bool enabledDay: root.pickable(day)

                width: root.cellSize
                height: root.cellSize
                radius: width / 2
                color: selected ? Theme.mora
                     : mouse.pressed && enabledDay ? Theme.pressed
                     : mouse.containsMouse && enabledDay ? Theme.hover : "transparent"
                border.width: isToday && !selected ? 1 : 0
                border.color: Theme.moraText
                Accessible.role: Accessible.Cell
                Accessible.name: day.toLocaleDateString(root.locale, Locale.LongFormat)
                Accessible.selected: selected

                Text {
                    anchors.centerIn: parent
                    text: cell.day.getDate()
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    font.weight: cell.selected || cell.isToday ? Font.DemiBold : Font.Normal
                    color: cell.selected ? Theme.onAccent : Theme.text
                    opacity: !cell.enabledDay ? 0.35 : cell.inMonth ? 1 : 0.55
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -1
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.focusRing
                    visible: root.activeFocus && cell.isCurrent
                }
                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: cell.enabledDay ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.pick(cell.day)
                }
            }
        }
    }
}
