import QtQuick
import QtQuick.Controls
import Tilmora

// The barcode button beside a tag field; `label` (already translated) is its
// spoken name. It opens the tag capture sheet of its field.
ToolButton {
    id: root
    property string label

    Accessible.name: root.label
    ToolTip.visible: hovered
    ToolTip.text: root.label
    contentItem: Icon {
        symbol: "barcode.viewfinder"
        color: Theme.mora
        size: Theme.body + 2
    }
}
