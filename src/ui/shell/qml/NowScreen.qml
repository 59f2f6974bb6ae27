pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Shell

// The main window's Now screen, one scrolling column: the header with the engine badge and the
// More menu, what needs attention, the start/stop button, the last result with Copy, Insert and
// Transform & Copy, the dictation settings, and the Inbox and History rows.
Flickable {
    id: root
    required property NowScreenPresenter presenter
    // Opens the Inbox screen; the window owns the navigation.
    signal inboxRequested()
    // The More menu ends with Quit when nothing else offers it (no tray icon).
    property bool showsQuit: false
    property string quitTitle: ""
    signal quitRequested()
    contentHeight: column.implicitHeight + 36
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollIndicator.vertical: ScrollIndicator { active: true }
    Accessible.role: Accessible.Pane
    Accessible.name: presenter.buttonTitle

    function tintNamed(name: string): color {
        return name === "green" ? Theme.green : name === "orange" ? Theme.orange : Theme.gray
    }

    // A menu of choices whose label shows the current one on a small plate with chooser arrows.
    component ValueMenu: AbstractButton {
        id: menuButton
        property var items: []
        property var choose: null
        property string rowTitle
        hoverEnabled: true
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: text
        Accessible.description: rowTitle
        onClicked: menu.popup(menuButton, 0, menuButton.height + 2)
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        contentItem: RowLayout {
            spacing: 4
            Label {
                text: menuButton.text
                color: Theme.text
                font.pixelSize: 13
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.maximumWidth: 200
            }
            SymbolIcon {
                name: "chevron.up.chevron.down"
                size: 10
                color: Theme.tertiaryText
            }
        }
        background: Rectangle {
            radius: 8
            color: Theme.dark ? Qt.rgba(1, 1, 1, menuButton.hovered ? 0.12 : 0.08)
                              : Qt.rgba(0, 0, 0, menuButton.hovered ? 0.07 : 0.04)
            border.width: 1
            border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
        }
        WindowMenu {
            id: menu
            Repeater {
                model: menuButton.items
                delegate: ChoiceMenuItem {
                    required property var modelData
                    divider: modelData.divider ?? false
                    text: modelData.title ?? ""
                    marked: modelData.checked ?? false
                    onTriggered: menuButton.choose(modelData.value)
                }
            }
        }
    }

    // A row of the controls card: the title on the left, the control on the right.
    component ControlRow: RowLayout {
        id: row
        property string title
        default property alias control: slot.data
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 12
        Label {
            text: row.title
            color: Theme.secondaryText
            font.pixelSize: 13
            Layout.fillWidth: true
            Layout.minimumWidth: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            id: slot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 44
        implicitHeight: 1
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 16

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                name: "waveform"
                size: 18
                color: Theme.accent
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }
            Item { Layout.fillWidth: true }

            // The engine badge: which engine dictation uses; it opens the provider details.
            AbstractButton {
                id: engineBadge
                objectName: "engineBadge"
                hoverEnabled: true
                Layout.maximumWidth: 220
                leftPadding: 8
                rightPadding: 8
                topPadding: 6
                bottomPadding: 6
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: root.presenter.engineName
                Accessible.description: root.presenter.providerStatusTitle
                onClicked: providerPopup.opened ? providerPopup.close() : providerPopup.open()
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: root.presenter.engineSymbol; size: 12; color: Theme.secondaryText }
                    Label {
                        text: root.presenter.engineName
                        color: Theme.secondaryText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    SymbolIcon { name: "chevron.down"; size: 8; color: Theme.tertiaryText }
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.dark ? Qt.rgba(1, 1, 1, engineBadge.hovered ? 0.12 : 0.08)
                                      : (engineBadge.hovered ? Qt.rgba(0, 0, 0, 0.05) : Theme.elevated)
                    border.width: 1
                    border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
                }

                Popup {
                    id: providerPopup
                    objectName: "providerDetails"
                    y: engineBadge.height + 6
                    x: Math.min(0, engineBadge.width - width)
                    width: 300
                    padding: 18
                    background: Rectangle {
                        radius: 14
                        color: Theme.elevated
                        border.width: 1
                        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.12)
                        SoftShadow {
                            z: -1
                            anchors.fill: parent
                            radius: 14
                            blur: 12
                            offsetY: 6
                            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.14)
                        }
                    }
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 16
                        RowLayout {
                            spacing: 12
                            Layout.fillWidth: true
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 36
                                implicitHeight: 36
                                radius: 12
                                gradient: Gradient {
                                    orientation: Gradient.Vertical
                                    GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22) }
                                    GradientStop { position: 1; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08) }
                                }
                                border.width: 1
                                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    name: root.presenter.engineSymbol
                                    size: 17
                                    color: Theme.accent
                                }
                            }
                            ColumnLayout {
                                spacing: 3
                                Layout.fillWidth: true
                                Label {
                                    text: root.presenter.engineName
                                    font.pixelSize: 17
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Label {
                                    visible: text.length > 0
                                    text: root.presenter.providerModelName
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.9)
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                                Label {
                                    objectName: "providerFootnote"
                                    visible: text.length > 0
                                    text: root.presenter.providerFootnote
                                    font.pixelSize: 11
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                                // The readiness badge, under the texts so a long one never cuts the
                                // engine's name.
                                Control {
                                    id: statusBadge
                                    objectName: "providerStatus"
                                    Layout.topMargin: 4
                                    readonly property color tint: root.tintNamed(root.presenter.providerStatusTint)
                                    leftPadding: 7
                                    rightPadding: 7
                                    topPadding: 4
                                    bottomPadding: 4
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: root.presenter.providerStatusTitle
                                    contentItem: RowLayout {
                                        spacing: 4
                                        SymbolIcon {
                                            objectName: "providerStatusIcon"
                                            name: root.presenter.providerStatusIcon
                                            size: 10
                                            color: statusBadge.tint
                                            // The cut-outs of filled symbols show the capsule's tint.
                                            backdrop: Qt.tint(Theme.elevated, Qt.rgba(statusBadge.tint.r, statusBadge.tint.g,
                                                                                      statusBadge.tint.b, 0.14))
                                        }
                                        Label {
                                            text: root.presenter.providerStatusTitle
                                            color: statusBadge.tint
                                            font.pixelSize: 10
                                            font.weight: Font.DemiBold
                                        }
                                    }
                                    background: Rectangle {
                                        radius: height / 2
                                        color: Qt.rgba(statusBadge.tint.r, statusBadge.tint.g, statusBadge.tint.b, 0.14)
                                        border.width: 0.5
                                        border.color: Qt.rgba(statusBadge.tint.r, statusBadge.tint.g, statusBadge.tint.b, 0.24)
                                    }
                                }
                            }
                        }
                        Label {
                            visible: text.length > 0
                            text: root.presenter.providerMessage
                            font.pixelSize: 13
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        AbstractButton {
                            id: providerAction
                            objectName: "providerAction"
                            Layout.fillWidth: true
                            hoverEnabled: true
                            text: root.presenter.providerActionTitle
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 10
                            bottomPadding: 10
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            onClicked: root.presenter.triggerProviderAction()
                            contentItem: RowLayout {
                                spacing: 8
                                Label {
                                    text: providerAction.text
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.text
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                SymbolIcon { name: "chevron.right"; size: 10; color: Theme.tertiaryText }
                            }
                            background: Rectangle {
                                radius: 12
                                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, providerAction.hovered ? 0.08 : 0.04)
                                border.width: 1
                                border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                            }
                        }
                    }
                }
            }

            ToolButton {
                id: moreButton
                objectName: "moreMenu"
                display: AbstractButton.IconOnly
                ToolTip.visible: hovered
                ToolTip.text: qsTr("More")
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: qsTr("More")
                contentItem: SymbolIcon { name: "ellipsis.circle"; size: 18; color: Theme.secondaryText }
                background: Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 8
                    color: moreButton.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06) : "transparent"
                }
                onClicked: moreMenu.popup(moreButton, moreButton.width - moreMenu.width, moreButton.height)

                WindowMenu {
                    id: moreMenu
                    MenuItem {
                        text: qsTr("Hotkeys")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.openSettingsTab("hotkeys")
                    }
                    MenuItem {
                        text: qsTr("Text")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.openSettingsTab("text")
                    }
                    MenuItem {
                        text: qsTr("Models")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.openSettingsTab("models")
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("All Settings…")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.openSettingsTab("general")
                    }
                    MenuItem {
                        text: qsTr("Send Feedback")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.sendFeedback()
                    }
                    // "Fix Insertion for …" exists only while there is a target application; it
                    // opens its own menu of insertion methods.
                    MenuSeparator {
                        visible: root.presenter.hasFixInsertion
                        height: visible ? implicitHeight : 0
                    }
                    MenuItem {
                        visible: root.presenter.hasFixInsertion
                        height: visible ? implicitHeight : 0
                        text: root.presenter.fixInsertionTitle
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: fixMenu.popup(moreButton, moreButton.width - fixMenu.width, moreButton.height)
                    }
                    MenuSeparator {
                        visible: root.showsQuit
                        height: visible ? implicitHeight : 0
                    }
                    MenuItem {
                        objectName: "quitItem"
                        visible: root.showsQuit
                        height: visible ? implicitHeight : 0
                        // Ctrl+Q is the window's own shortcut.
                        text: root.quitTitle
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: root.quitTitle
                        onTriggered: root.quitRequested()
                    }
                }
                WindowMenu {
                    id: fixMenu
                    title: root.presenter.fixInsertionTitle
                    Repeater {
                        model: root.presenter.insertionMethodItems
                        delegate: ChoiceMenuItem {
                            required property var modelData
                            text: modelData.title
                            marked: modelData.checked
                            onTriggered: root.presenter.chooseInsertionMethod(modelData.value)
                        }
                    }
                    MenuSeparator {
                        visible: root.presenter.hasResetToDefault
                        height: visible ? implicitHeight : 0
                    }
                    MenuItem {
                        visible: root.presenter.hasResetToDefault
                        height: visible ? implicitHeight : 0
                        text: qsTr("Reset to Default")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.resetInsertionMethod()
                    }
                }
            }
        }

        CompanionPanel {
            objectName: "attentionCard"
            visible: root.presenter.showsAttentionCard
            padding: 16
            Accessible.role: Accessible.Grouping
            Accessible.name: root.presenter.attentionTitle
            Label {
                text: root.presenter.attentionTitle
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                text: root.presenter.attentionMessage
                font.pixelSize: 13
                color: Theme.secondaryText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AccentButton {
                objectName: "attentionButton"
                text: root.presenter.attentionButtonTitle
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.presenter.triggerAttentionAction()
            }
        }

        AccentButton {
            objectName: "dictationButton"
            Layout.fillWidth: true
            text: root.presenter.buttonTitle
            symbol: root.presenter.buttonSymbol
            symbolSize: 18
            spacing: 12
            leading: true
            font.pixelSize: 17
            // The prominent layout adds 4 above and below the style's padding.
            topPadding: 14
            bottomPadding: 14
            ToolTip.visible: hovered && root.presenter.buttonTooltip.length > 0
            ToolTip.text: root.presenter.buttonTooltip
            ToolTip.delay: 600
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: root.presenter.buttonTooltip
            onClicked: root.presenter.triggerDictationButton()
        }

        CompanionPanel {
            objectName: "transcriptCard"
            padding: 16
            Layout.minimumHeight: 220
            Accessible.role: Accessible.Grouping
            Accessible.name: root.presenter.lastResultTitle
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "lastResultTitle"
                    text: root.presenter.lastResultTitle
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                Label {
                    visible: text.length > 0
                    text: root.presenter.transcriptTime
                    color: Theme.tertiaryText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            TextEdit {
                objectName: "transcript"
                visible: root.presenter.hasTranscript
                text: root.presenter.transcriptText
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: Theme.text
                selectionColor: Theme.accent
                selectedTextColor: "white"
                font.pixelSize: 15
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                objectName: "transcriptPlaceholder"
                visible: !root.presenter.hasTranscript
                text: root.presenter.transcriptPlaceholder
                color: Theme.secondaryText
                font.pixelSize: 15
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignTop
                Layout.fillWidth: true
                Layout.minimumHeight: 180
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
        }

        // The action bar: what can be done with the last result.
        RowLayout {
            objectName: "actionBar"
            Layout.fillWidth: true
            spacing: 8
            SubtleButton {
                text: root.presenter.copyTitle
                symbol: "doc.on.doc"
                enabled: root.presenter.hasTranscript
                onClicked: root.presenter.copyTranscript()
            }
            SubtleButton {
                visible: root.presenter.showsInsert
                text: root.presenter.insertTitle
                symbol: "text.cursor"
                enabled: root.presenter.hasTranscript
                onClicked: root.presenter.insertTranscript()
            }
            SubtleButton {
                id: transformButton
                objectName: "transformCopyMenu"
                text: root.presenter.transformMenuTitle
                symbol: "sparkles"
                enabled: root.presenter.transformMenuEnabled
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: root.presenter.transformMenuTitle
                onClicked: transformMenu.popup(transformButton, 0, transformButton.height + 2)
                WindowMenu {
                    id: transformMenu
                    Repeater {
                        model: root.presenter.transformMenuItems
                        delegate: ChoiceMenuItem {
                            required property var modelData
                            divider: modelData.divider ?? false
                            markRoom: false
                            text: modelData.title ?? ""
                            onTriggered: root.presenter.transformLatest(modelData.index)
                        }
                    }
                }
            }
            Label {
                visible: text.length > 0
                text: root.presenter.transformStatusText
                color: root.presenter.transformStatusIsError ? Theme.red : Theme.secondaryText
                font.pixelSize: 11
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
        }

        CompanionPanel {
            objectName: "controlsCard"
            padding: 12
            spacing: 0
            Accessible.role: Accessible.Grouping
            Accessible.name: root.presenter.languageRowTitle
            ControlRow {
                title: root.presenter.languageRowTitle
                ValueMenu {
                    objectName: "languageMenu"
                    rowTitle: root.presenter.languageRowTitle
                    text: root.presenter.languageLabel
                    items: root.presenter.languageItems
                    choose: value => value === "more" ? root.presenter.openMoreLanguages()
                                                      : root.presenter.chooseLanguage(value)
                }
            }
            RowDivider {}
            ControlRow {
                title: root.presenter.transformRowTitle
                ValueMenu {
                    objectName: "transformMenu"
                    rowTitle: root.presenter.transformRowTitle
                    text: root.presenter.transformLabel
                    items: root.presenter.transformItems
                    choose: value => root.presenter.chooseTransform(value)
                }
            }
            RowDivider {}
            ControlRow {
                title: root.presenter.destinationRowTitle
                ValueMenu {
                    objectName: "destinationMenu"
                    rowTitle: root.presenter.destinationRowTitle
                    text: root.presenter.destinationLabel
                    items: root.presenter.destinationItems
                    choose: value => root.presenter.chooseDestination(value)
                }
            }
            RowDivider { visible: root.presenter.hasDuration }
            ControlRow {
                visible: root.presenter.hasDuration
                title: root.presenter.durationRowTitle
                Label {
                    text: root.presenter.durationText
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        CompanionPanel {
            objectName: "libraryCard"
            padding: 12
            spacing: 0
            Accessible.role: Accessible.Grouping
            Accessible.name: qsTr("Library")
            QuietNavigationRow {
                objectName: "inboxRow"
                Layout.fillWidth: true
                title: qsTr("Inbox")
                subtitle: root.presenter.inboxSubtitle
                systemImage: "tray.and.arrow.down"
                badgeText: root.presenter.inboxBadge
                hasBadge: root.presenter.inboxBadge.length > 0
                onClicked: root.inboxRequested()
            }
            RowDivider {}
            QuietNavigationRow {
                objectName: "historyRow"
                Layout.fillWidth: true
                title: qsTr("History")
                subtitle: qsTr("Browse previous recordings")
                systemImage: "clock"
                onClicked: root.presenter.openHistory()
            }
        }
    }
}
