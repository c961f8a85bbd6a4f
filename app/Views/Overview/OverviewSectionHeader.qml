import QtQuick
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
    AppButton {
        visible: root.seeAll
        role: "flat"
        text: Tr.t("See all")
        font.pixelSize: Theme.subheadline
        font.weight: Font.DemiBold
        onClicked: root.seeAllClicked()
    }
}
