import QtQuick
import QtQuick.Layouts
import Tilmora

// The session is being restored or its context loaded: the brand mark as a
// loading state, with a way out when the context could not load but the
// session was kept.
Item {
    BrandLoadingView {
        anchors.fill: parent
        variant: "fullScreen"
        markSize: 92
    }
    ColumnLayout {
        visible: AppModel.contextError !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 64
        width: Math.min(parent.width - 48, 380)
        spacing: 12
        ErrorLine {
            Layout.fillWidth: true
            text: AppModel.contextError
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            AppButton {
                text: Tr.t("Retry")
                role: "default"
                onClicked: AppModel.retryContextLoad()
            }
            AppButton {
                text: Tr.t("Sign out")
                role: "flat"
                onClicked: AppModel.signOut()
            }
        }
    }
}
