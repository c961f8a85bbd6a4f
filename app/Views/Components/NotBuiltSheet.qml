import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The honest stand-in for a sheet whose form is not built yet.
Sheet {
    id: root
    preferredWidth: 420

    contentItem: ColumnLayout {
        spacing: 14
        Item { Layout.preferredHeight: 8 }
        IconBubble {
            symbol: "square.dashed"
            size: 56
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            text: Tr.t("Not built yet")
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.text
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
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        AppButton {
            text: Tr.t("Close")
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            onClicked: root.close()
        }
    }
}
