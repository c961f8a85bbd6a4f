import QtQuick
import QtQuick.Controls
import TilmoraWidgets

// The board window: the placed widgets in a flowing grid, or in the compact
// always-on-top mode a narrow column of them at a smaller scale.
ApplicationWindow {
    id: window
    property WidgetBoard board: WidgetBoard {
        onReloadAll: window.reloadTiles()
    }
    readonly property real tileScale: board.compact ? 0.75 : 1
    Binding {
        target: WidgetTheme
        property: "dark"
        value: window.board.dark
    }

    function reloadTiles() {
        for (let i = 0; i < tiles.count; ++i) {
            const item = tiles.itemAt(i)
            if (item)
                item.frame.tile.reload()
        }
    }

    title: board.title
    visible: true
    width: board.compact ? 390 * tileScale + 24 : 1160
    height: board.compact ? 720 : 820
    flags: board.compact ? (Qt.Window | Qt.WindowStaysOnTopHint) : Qt.Window
    color: WidgetTheme.boardBackground

    header: ToolBar {
        Row {
            spacing: 8
            ToolButton {
                text: board.addLabel
                onClicked: gallery.open()
            }
            CheckBox {
                text: board.compactLabel
                checked: board.compact
                onToggled: board.compact = checked
            }
        }
    }

    // The gallery: each widget in each of its sizes with what it shows and a
    // small live preview of it (its sample figures); a click places it.
    Popup {
        id: gallery
        objectName: "widgetGallery"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(window.width - 40, 660)
        height: Math.min(window.height - 60, 720)
        padding: 12
        background: Rectangle {
            radius: 14
            color: WidgetTheme.widgetBackground
            border.color: WidgetTheme.quaternaryFill
        }
        contentItem: ListView {
            clip: true
            spacing: 8
            model: board.gallery
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                // The glanceable sizes keep their own size, small as they are.
                readonly property real previewScale: WidgetTheme.isAccessory(modelData.family)
                                                     ? Math.min(1, Math.max(150, width * 0.5) / WidgetTheme.widgetWidth(modelData.family))
                                                     : 150 / WidgetTheme.widgetWidth(modelData.family)
                readonly property real previewWidth: Math.max(150, WidgetTheme.widgetWidth(modelData.family) * previewScale)
                width: ListView.view.width
                Accessible.name: modelData.label
                onClicked: {
                    board.place(modelData.kind, modelData.family)
                    gallery.close()
                }
                contentItem: Row {
                    spacing: 14
                    Item {
                        width: entry.previewWidth
                        height: WidgetTheme.widgetHeight(entry.modelData.family) * entry.previewScale
                        WidgetFrame {
                            kind: entry.modelData.kind
                            family: entry.modelData.family
                            preview: true
                            enabled: false
                            scale: entry.previewScale
                            transformOrigin: Item.TopLeft
                        }
                    }
                    Column {
                        width: entry.width - entry.previewWidth - 14 - entry.leftPadding - entry.rightPadding
                        spacing: 4
                        Text {
                            width: parent.width
                            text: entry.modelData.label
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: WidgetTheme.subheadline
                            font.weight: Font.DemiBold
                            color: WidgetTheme.primaryText
                        }
                        Text {
                            width: parent.width
                            text: entry.modelData.description
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: WidgetTheme.caption
                            color: WidgetTheme.secondaryText
                        }
                    }
                }
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        Flow {
            width: parent.width
            padding: 12
            spacing: 12
            Repeater {
                id: tiles
                model: board.placements
                delegate: Item {
                    id: placed
                    required property var modelData
                    required property int index
                    readonly property alias frame: frame
                    // The glanceable sizes stay full size in the compact window: that is their place.
                    readonly property real tileScale: frame.accessory ? 1 : window.tileScale
                    width: frame.width * tileScale
                    height: frame.height * tileScale
                    WidgetFrame {
                        id: frame
                        kind: placed.modelData.kind
                        family: placed.modelData.family
                        scale: placed.tileScale
                        transformOrigin: Item.TopLeft
                        onClicked: board.openApp(placed.modelData.kind)
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: placedMenu.popup()
                    }
                    Menu {
                        id: placedMenu
                        MenuItem {
                            text: board.removeLabel
                            onTriggered: board.removeAt(placed.index)
                        }
                    }
                }
            }
        }
    }
}
