import QtQuick
import Tilmora

// Stand-in for the home tab until its screen lands. The real screen takes no
// required properties: it reads AppModel and switches tabs through Router.tab.
NotBuiltView {
    title: "Overview"
    symbol: "square.grid.2x2"
}
