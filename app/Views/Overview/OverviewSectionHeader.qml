import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A section title of the dashboard with an optional "See all".
RowLayout {
    id: root
    property string title
    property bool seeAll: false
    signal seeAllClicked

    Text {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.title3
        font.bold: true
        color: Theme.slate
    }
    Button {
        visible: root.seeAll
        flat: true
        text: Tr.t("See all")
        font.pixelSize: Theme.subheadline
        font.weight: Font.DemiBold
        palette.buttonText: Theme.mora
        onClicked: root.seeAllClicked()
    }
}
