import QtQuick
import Tilmora

// A lifecycle stage as a chip: amber while flowering, warm neutral once harvested.
// The stored value ("partially_harvested") reads as its label ("Partially harvested").
StatusChip {
    required property string stage
    readonly property string label: {
        const spaced = stage.replace(/_/g, " ")
        return spaced.charAt(0).toUpperCase() + spaced.slice(1)
    }
    text: Tr.t(label)
    foreground: Theme.moraDark
    color: stage === "flowering" ? Theme.faded(Theme.amber, 0.3)
         : stage === "harvested" ? Theme.warmNeutral
         : Theme.moraLight
}
