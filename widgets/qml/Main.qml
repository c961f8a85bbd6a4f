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
                onClicked: addMenu.open()
                Menu {
                    id: addMenu
                    Repeater {
                        model: board.gallery
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            onTriggered: board.place(modelData.kind, modelData.family)
                        }
                    }
                }
            }
            CheckBox {
                text: board.compactLabel
                checked: board.compact
                onToggled: board.compact = checked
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
                    width: frame.width * window.tileScale
                    height: frame.height * window.tileScale
                    WidgetFrame {
                        id: frame
                        kind: placed.modelData.kind
                        family: placed.modelData.family
                        scale: window.tileScale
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
