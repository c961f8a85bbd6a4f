import QtQuick
import Tilmora

// The tap-scan screen over the whole window, as the site plan screen presents
// it. The screen is made each time the cover opens (it locates the farm as it
// starts) and goes when it closes.
Cover {
    id: root
    required property string premisesId
    required property string orgId
    property string farmName
    property string address
    signal draftReady(string draftId, int areaCount)

    contentItem: Loader {
        active: root.visible
        sourceComponent: Component {
            SitePlanTapScanAuthoringView {
                premisesId: root.premisesId
                orgId: root.orgId
                farmName: root.farmName
                address: root.address
                onDraftReady: (draftId, areaCount) => root.draftReady(draftId, areaCount)
                onCloseRequested: root.close()
            }
        }
    }
}
