pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Who's working?": the roster of crew operators, the PIN entry of the chosen
// one, and the administrator's way back, which asks for their own PIN or
// password first, as does "Manage crew".
Item {
    id: root

    CrewLockViewModel {
        id: vm
        onProven: function(forWhat) {
            if (forWhat === "manage")
                manage.open()
        }
    }

    // A PIN being checked disables the keypad, which drops its focus: typed
    // digits must reach it again once the answer is in.
    readonly property bool submitting: vm.submitting
    onSubmittingChanged: if (!submitting && keypad.visible && !password.activeFocus) keypad.forceActiveFocus()

    readonly property string adminLabel: AppModel.displayName !== ""
        ? Tr.format("Continue as {0}", AppModel.displayName)
        : Tr.t("Continue as admin")

    // The lock-out countdown redraws each second while it shows.
    property date clock: new Date()
    Timer {
        interval: 1000
        repeat: true
        running: vm.selected.id !== undefined && vm.lockoutEnd.getTime() > 0
        onTriggered: root.clock = new Date()
    }
    readonly property bool lockedOut: vm.selected.id !== undefined && vm.lockoutEnd > root.clock

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // Roster.
    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.min(parent.width - 40, 560)
        visible: vm.selected.id === undefined && vm.proofFor === ""
        spacing: 24

        Item { Layout.preferredHeight: 24 }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            BrandMarkItem {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                splash: true
                time: Infinity
                mora: Theme.mora
                moraLight: Theme.moraLight
                slate: Theme.slate
                canvas: Theme.canvas
                Accessible.ignored: true
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: Tr.t("Who's working?")
                textFormat: Text.PlainText
                font.pixelSize: Theme.title2
                font.weight: Font.Bold
                color: Theme.text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: AppModel.orgName !== ""
                text: AppModel.orgName
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
            }
        }
        Spinner {
            Layout.alignment: Qt.AlignHCenter
            visible: CrewSession.loadingOperators && CrewSession.operators.length === 0
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: !CrewSession.loadingOperators && CrewSession.operators.length === 0
            spacing: 12
            Icon {
                Layout.alignment: Qt.AlignHCenter
                symbol: "person.2.slash"
                size: 34
                color: Theme.secondaryText
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: Tr.t("No crew operators yet")
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: Tr.t("Add crew members with PINs from the web portal to let them sign in here.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            ErrorLine {
                Layout.fillWidth: true
                centred: true
                text: CrewSession.operatorsError
            }
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                visible: CrewSession.operatorsError !== ""
                text: Tr.t("Try again")
                onClicked: CrewSession.reloadOperators()
            }
        }
        ScrollView {
            id: roster
            objectName: "crewRoster"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: CrewSession.operators.length > 0
            clip: true
            contentWidth: availableWidth
            contentHeight: tiles.implicitHeight
            // The tiles wrap at the roster's own width, centred as a block.
            Flow {
                id: tiles
                readonly property int perRow: Math.max(1, Math.floor((roster.availableWidth + spacing) / (140 + spacing)))
                x: Math.max(0, (roster.availableWidth - width) / 2)
                width: Math.max(0, Math.min(CrewSession.operators.length, perRow) * (140 + spacing) - spacing)
                spacing: 16
                Repeater {
                    model: CrewSession.operators
                    PressableCard {
                        id: tile
                        required property var modelData
                        width: 140
                        height: 150
                        radius: 18
                        Accessible.name: modelData.displayName
                        onClicked: vm.choose(modelData)
                        contentItem: Rectangle {
                            radius: 18
                            color: Theme.card
                            border.color: Theme.faded(Theme.warmNeutral, 0.6)
                            ColumnLayout {
                                anchors.fill: parent
                                anchors.margins: 10
                                spacing: 8
                                CrewAvatar {
                                    Layout.alignment: Qt.AlignHCenter
                                    size: 68
                                    initials: tile.modelData.initials
                                    pictureUrl: tile.modelData.avatarUrl
                                }
                                Text {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: tile.modelData.displayName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                }
                                RowLayout {
                                    Layout.alignment: Qt.AlignHCenter
                                    visible: tile.modelData.locked
                                    spacing: 4
                                    Icon { symbol: "lock.fill"; size: 12; color: Theme.redText }
                                    Text {
                                        text: Tr.t("Locked")
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.caption2
                                        font.weight: Font.DemiBold
                                        color: Theme.redText
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: CrewSession.operators.length === 0 }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 28
            spacing: 12
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                text: root.adminLabel
                symbol: "person.crop.circle.badge.checkmark"
                onClicked: vm.askProof("continue")
            }
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                visible: vm.canManageCrew
                role: "flat"
                text: Tr.t("Manage crew")
                symbol: "person.2.badge.key"
                onClicked: vm.askProof("manage")
            }
        }
    }

    // PIN entry of the chosen operator, or the administrator's proof.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: vm.selected.id !== undefined || vm.proofFor !== ""
        spacing: 18
        // The tile or button that opened the entry took the focus with its
        // click: digits typed now go to the keypad.
        onVisibleChanged: if (visible) keypad.forceActiveFocus()

        CrewAvatar {
            Layout.alignment: Qt.AlignHCenter
            visible: vm.proofFor === ""
            size: 84
            surface: Theme.canvas
            initials: vm.selected.initials !== undefined ? vm.selected.initials : ""
            pictureUrl: vm.selected.avatarUrl !== undefined ? vm.selected.avatarUrl : ""
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            // The proof is titled for where it leads.
            text: vm.proofFor === "manage" ? Tr.t("Manage crew")
                  : vm.proofFor !== "" ? root.adminLabel
                  : (vm.selected.displayName !== undefined ? vm.selected.displayName : "")
            textFormat: Text.PlainText
            font.pixelSize: Theme.title2
            font.weight: Font.Bold
            color: Theme.text
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: root.lockedOut && vm.proofFor === ""
            spacing: 10
            Icon { Layout.alignment: Qt.AlignHCenter; symbol: "lock.fill"; size: 30; color: Theme.redText }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: Tr.t("Too many incorrect PINs")
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline
                color: Theme.text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: Tr.format("Try again in {0} min",
                          Math.max(1, Math.ceil((vm.lockoutEnd.getTime() - root.clock.getTime()) / 60000)))
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: !root.lockedOut || vm.proofFor !== ""
            spacing: 18
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: vm.proofFor !== "" && !CrewSession.adminHasPin
                      ? Tr.t("Enter your account password")
                      : (vm.proofFor !== "" ? Tr.t("Enter your own 4-digit PIN") : Tr.t("Enter your 4-digit PIN"))
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
            }
            PinDots {
                Layout.alignment: Qt.AlignHCenter
                visible: vm.proofFor === "" || CrewSession.adminHasPin
                filled: vm.digits
                shake: vm.shake
            }
            // The line keeps its room when empty, so a refusal never moves the keypad under the pointer.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(pinError.implicitHeight, Theme.footnote * 3)
                ErrorLine {
                    id: pinError
                    centred: true
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    text: vm.proofFor !== "" ? vm.proofError : vm.error
                }
            }
            PinKeypad {
                id: keypad
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 300
                visible: vm.proofFor === "" || CrewSession.adminHasPin
                enabled: !vm.submitting
                opacity: vm.submitting ? 0.5 : 1
                onDigit: function(value) { vm.append(value) }
                onRemoveLast: vm.removeLast()
            }
            RowLayout {
                Layout.fillWidth: true
                visible: vm.proofFor !== ""
                spacing: 8
                AppTextField {
                    id: password
                    Layout.fillWidth: true
                    placeholderText: CrewSession.adminHasPin ? Tr.t("Or your account password") : Tr.t("Password")
                    echoMode: TextInput.Password
                    onAccepted: { vm.provePassword(text); text = "" }
                }
                AppButton {
                    text: Tr.t("Unlock")
                    enabled: password.text !== "" && !vm.submitting
                    onClicked: { vm.provePassword(password.text); password.text = "" }
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignHCenter
                visible: vm.proofFor !== "" && vm.proofUnreachable
                role: "destructiveOutline"
                text: Tr.t("Sign out")
                onClicked: AppModel.signOut()
            }
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            role: "flat"
            symbol: "chevron.left"
            text: Tr.t("Back")
            onClicked: vm.proofFor !== "" ? vm.cancelProof() : vm.back()
        }
    }

    // Crew administration, opened from the lock after the proof: over the
    // lock's own cover, which stands above every other popup (z 1000), and
    // so are the screen's sheets and menus.
    Cover {
        id: manage
        z: 1001
        onClosed: CrewSession.reloadOperators()
        Loader {
            anchors.fill: parent
            active: manage.visible
            source: Router.viewUrlOf("CrewManagementView")
            onLoaded: {
                // CrewManagementView, loaded by URL, declares popupZ.
                item.popupZ = manage.z + 1 // qmllint disable type
                // CrewManagementView, loaded by URL, declares the done signal.
                item.done.connect(manage.close) // qmllint disable type
            }
        }
    }

    onVisibleChanged: if (visible) keypad.forceActiveFocus()
    Component.onCompleted: keypad.forceActiveFocus()
}
