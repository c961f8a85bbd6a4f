import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A farm's address on a small still map with a marker, or why it can't be
// placed; "Open in Maps" opens the web map.
ColumnLayout {
    id: root
    required property string name
    required property string address

    spacing: 0
    visible: mapModel.state !== "nothing"

    FarmMapModel {
        id: mapModel
        name: root.name
        address: root.address
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 220
        radius: Theme.radius
        color: Theme.card
        clip: true

        TileMapView {
            anchors.fill: parent
            visible: mapModel.state === "map"
            latitude: mapModel.latitude
            longitude: mapModel.longitude
            zoom: 14
            tileUrlTemplate: mapModel.state === "map" ? mapModel.tileUrlTemplate : ""
            markerTitle: root.name
        }
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: mapModel.state === "notFound"
            spacing: 10
            Icon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "map.slash"
                color: Theme.faded(Theme.slate, 0.35)
                size: Theme.title2
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Couldn't locate this address on the map.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.footnote
                color: Theme.faded(Theme.slate, 0.55)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                Button {
                    flat: true
                    text: Tr.t("Try again")
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    palette.buttonText: Theme.mora
                    onClicked: mapModel.retry()
                }
                Button {
                    flat: true
                    text: Tr.t("Open in Maps")
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    palette.buttonText: Theme.mora
                    onClicked: mapModel.openAddressSearch()
                }
            }
        }
        BrandLoadingView {
            anchors.centerIn: parent
            visible: mapModel.state === "loading"
            variant: "compact"
            markSize: 48
        }
    }
    ItemDelegate {
        Layout.fillWidth: true
        Layout.topMargin: 6
        visible: mapModel.state === "map"
        onClicked: mapModel.openPlace()
        Accessible.name: Tr.t("Open in Maps")
        contentItem: RowLayout {
            spacing: 10
            Icon {
                symbol: "arrow.triangle.turn.up.right.circle.fill"
                color: Theme.mora
                size: 22
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Text {
                    text: Tr.t("Open in Maps")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.slate
                }
                Text {
                    Layout.fillWidth: true
                    text: root.address
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: Theme.faded(Theme.slate, 0.55)
                }
            }
        }
    }
}
