import QtQuick
import QtQuick.Layouts
import Tilmora

// Scanning needs a device camera, which this build does not have: the notice
// that stands where a camera view would be. `description` is a source text.
ColumnLayout {
    id: root
    property string description: "Scanning needs a device camera. Type the tag number instead."

    spacing: 10
    Icon {
        symbol: "camera.on.rectangle"
        color: Theme.secondaryText
        size: 44
        Layout.alignment: Qt.AlignHCenter
    }
    Text {
        text: Tr.t("Camera not available")
        textFormat: Text.PlainText
        font.pixelSize: Theme.title3
        font.weight: Font.DemiBold
        color: Theme.text
        Layout.alignment: Qt.AlignHCenter
    }
    Text {
        text: Tr.t(root.description)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
        Layout.fillWidth: true
    }
}
