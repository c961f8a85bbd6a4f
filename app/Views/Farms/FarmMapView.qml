import QtQuick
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
            darkTileUrlTemplate: mapModel.state === "map" ? mapModel.darkTileUrlTemplate : ""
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
                color: Theme.secondaryText
                size: Theme.title2
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Couldn't locate this address on the map.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                AppButton {
                    role: "flat"
                    text: Tr.t("Try again")
                    onClicked: mapModel.retry()
                }
                AppButton {
                    role: "flat"
                    text: Tr.t("Open in Maps")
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
    ListCard {
        Layout.fillWidth: true
        Layout.topMargin: 6
        visible: mapModel.state === "map"
        ListRow {
            Layout.fillWidth: true
            symbol: "arrow.triangle.turn.up.right.circle.fill"
            title: Tr.t("Open in Maps")
            subtitle: root.address
            chevron: false
            onClicked: mapModel.openPlace()
        }
    }
}
