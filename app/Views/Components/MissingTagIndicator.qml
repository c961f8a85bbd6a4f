import QtQuick
import Tilmora

// The mark of a plant or lot without an official tag.
Icon {
    symbol: "exclamationmark.triangle.fill"
    color: Theme.redText
    size: Theme.caption2 + 2
    Accessible.ignored: false
    Accessible.name: Tr.t("Missing tag")
}
