import QtQuick
import Tilmora

// A Repeater whose rows sit in a layout (ColumnLayout, RowLayout, GridLayout,
// or a card or form section holding one). The layout drops removed rows
// before they are freed; see LayoutRebuild.
Repeater {
    id: rows
    onItemRemoved: LayoutRebuild.afterRemoval(rows.parent)
}
