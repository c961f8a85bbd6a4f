import QtQuick
import Tilmora

// A lifecycle stage as a chip: amber while flowering, warm neutral once harvested.
StatusChip {
    required property string stage
    text: Tr.t(stage)
    foreground: Theme.moraDark
    color: stage === "flowering" ? Theme.faded(Theme.amber, 0.3)
         : stage === "harvested" ? Theme.warmNeutral
         : Theme.moraLight
}
