import QtQuick
import Tilmora

// The barcode button beside a tag field; `label` (already translated) is its
// spoken name and tooltip. It opens the tag capture sheet of its field.
AppToolButton {
    property string label

    symbol: "barcode.viewfinder"
    toolTip: label
}
