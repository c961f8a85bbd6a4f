import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The draft under review as it was read: what the reader says it found, the
// areas over the uploaded drawing and the derived key. Picking an area selects
// it for editing.
ColumnLayout {
    id: root
    property SitePlanViewModel viewModel
    spacing: 14

    Label {
        Layout.fillWidth: true
        text: root.viewModel ? root.viewModel.draftTitle : ""
        textFormat: Text.PlainText
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.text
        elide: Text.ElideRight
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: root.viewModel ? root.viewModel.draftSummary : ""
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
    PlanZoomView {
        objectName: "draftPlan"
        areas: root.viewModel ? root.viewModel.draftAreas : []
        image: root.viewModel ? root.viewModel.draftImage : null
        hasImage: root.viewModel ? root.viewModel.hasDraftImage : false
        frameRatio: root.viewModel ? root.viewModel.draftAspect : 4 / 3
        selectedKey: root.viewModel ? root.viewModel.selectedDraftKey : ""
        zoom: root.viewModel ? root.viewModel.zoom : 1
        onZoomRequested: function(zoom) { root.viewModel.zoom = zoom }
        onTapped: function(key) { root.viewModel.selectedDraftKey = key }
    }
    SitePlanKeyCard {
        Layout.fillWidth: true
        entries: root.viewModel ? root.viewModel.draftKey : []
        notes: root.viewModel ? root.viewModel.draftNotes : []
    }
}
