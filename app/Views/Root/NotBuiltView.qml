import QtQuick
import QtQuick.Layouts
import Tilmora

// The honest stand-in for a tab whose screen is not built yet.
Item {
    id: root
    // Source text of the tab's title.
    property string title
    property string symbol: "square.dashed"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        PageHeader {
            title: root.title
            page: root
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
        IconBubble {
            symbol: root.symbol
            size: 64
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            text: Tr.t("Not built yet")
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.slate
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            text: Tr.t("This screen is coming in a later update of Tilmora.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.body
            color: Theme.secondaryText
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
    }
}
