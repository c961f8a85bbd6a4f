pragma ComponentBehavior: Bound
import QtQuick
import Tilmora

// The narrow weekday names over a MonthGrid, starting on the locale's first
// day of the week. Give it the grid's locale and cell width so the columns line up.
Row {
    id: root
    property var locale: Qt.locale(Translator.revision >= 0 ? Format.calendarLocaleName() : "")
    property real cellWidth: Theme.controlHeight

    Accessible.ignored: true

    Repeater {
        model: 7
        Text {
            required property int index
            width: root.cellWidth
            horizontalAlignment: Text.AlignHCenter
            text: root.locale.dayName((root.locale.firstDayOfWeek + index) % 7, Locale.NarrowFormat)
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }
}
