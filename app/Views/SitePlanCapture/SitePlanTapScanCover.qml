import QtQuick
import Tilmora

// The tap-scan screen over the whole window, as the site plan screen presents it.
Cover {
    id: root
    required property string premisesId
    required property string orgId
    property string farmName
    property string address
    signal draftReady(string draftId, int areaCount)

    contentItem: SitePlanTapScanAuthoringView {
        premisesId: root.premisesId
        orgId: root.orgId
        farmName: root.farmName
        address: root.address
        onDraftReady: (draftId, areaCount) => root.draftReady(draftId, areaCount)
        onCloseRequested: root.close()
    }
}
