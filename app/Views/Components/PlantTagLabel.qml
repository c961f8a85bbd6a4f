import QtQuick
import QtQuick.Layouts
import Tilmora

// A plant's official tag, else its lot's tag with a "batch" chip, else the
// missing-tag mark and the translated `untaggedKey`.
RowLayout {
    id: root
    // The plant row: official_uid and lot (an object with official_uid).
    required property var plant
    property string untaggedKey: QT_TR_NOOP("Untagged")
    property color textColor: Theme.slate
    property int fontSize: Theme.body

    readonly property string ownTag: plant && plant.official_uid ? plant.official_uid : ""
    readonly property string lotTag: plant && plant.lot && plant.lot.official_uid ? plant.lot.official_uid : ""

    spacing: 4

    MissingTagIndicator {
        visible: root.ownTag === "" && root.lotTag === ""
    }
    Text {
        text: root.ownTag !== "" ? root.ownTag : root.lotTag !== "" ? root.lotTag : Tr.t(root.untaggedKey)
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: root.fontSize
        color: root.textColor
    }
    Rectangle {
        visible: root.ownTag === "" && root.lotTag !== ""
        implicitWidth: batch.implicitWidth + 10
        implicitHeight: batch.implicitHeight + 2
        radius: height / 2
        color: Theme.faded(Theme.mora, 0.15)
        Text {
            id: batch
            anchors.centerIn: parent
            text: Tr.t("batch")
            font.pixelSize: Theme.caption2
            font.weight: Font.DemiBold
            color: Theme.moraText
        }
    }
}
