import QtQuick
import QtQuick.Layouts

Item {
    component InlineRow: RowLayout {}

    SampleStack {
        Repeater {
            model: 3
            Text { text: index }
        }
    }
    InlineRow {
        Repeater {
            model: 2
            Text { text: index }
        }
    }
}
