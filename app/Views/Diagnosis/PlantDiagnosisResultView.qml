import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One past check, opened from the history: the result with its photo.
Item {
    id: root
    required property var record

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PageHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            title: "Diagnosis"
            page: root
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: Math.min(scroll.availableWidth - 40, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 0
                PlantDiagnosisResultContent {
                    Layout.fillWidth: true
                    record: root.record
                    showPhoto: true
                }
                Item { implicitHeight: 24 }
            }
        }
    }
}
