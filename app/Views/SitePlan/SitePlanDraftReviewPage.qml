import QtQuick
import QtQuick.Controls
import Tilmora

// A farm's draft under review on a page of its own, scrolling: the site plan screen's
// draft section, usable where a draft is opened by its id.
Item {
    id: root
    property string premisesId
    property string premisesName
    property string draftId
    readonly property alias review: content.review
    property real zoom: 1

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        SitePlanDraftReview {
            id: content
            x: 16
            y: 16
            width: scroll.availableWidth - 32
            premisesId: root.premisesId
            premisesName: root.premisesName
            draftId: root.draftId
            zoom: root.zoom
            onZoomRequested: function(zoom) { root.zoom = zoom }
        }
    }
}
