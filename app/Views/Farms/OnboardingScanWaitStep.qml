pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The site map step while the map is uploaded and read.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    spacing: 20
    OnboardingStepHeader {
        symbol: "sparkles"
        title: root.vm.scanPhase === "uploading" ? Tr.t("Uploading your map…") : Tr.t("Reading your site map")
        subtitle: Tr.t("The plan reader looks for labelled buildings, growing areas, and structures. This usually takes 15–45 seconds.")
    }
    BrandLoadingView {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 20
        variant: "compact"
        markSize: 64
    }
}
