pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The first space was added.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    spacing: 20
    OnboardingStepHeader {
        symbol: "checkmark.circle.fill"
        title: root.vm.spaceAddedTitle
        subtitle: Tr.t("Your farm now has its first space. Plants can be placed here.")
    }
    PrimaryButton {
        text: Tr.t("Continue")
        busy: root.vm.busy
        enabled: !root.vm.busy
        onClicked: root.vm.continueToExtras()
    }
}
