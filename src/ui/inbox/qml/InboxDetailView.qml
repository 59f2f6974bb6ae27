pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Inbox

// One Inbox item in full: when and from where, playback, transcript or status, actions, files.
ScrollView {
    id: root
    required property InboxDetailPresenter detail
    contentWidth: availableWidth
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Inbox Item")

    ColumnLayout {
        width: Math.min(root.availableWidth, 820)
        spacing: 16

        Item { Layout.preferredHeight: 8 }

        ColumnLayout {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: root.detail.headerDate
                font.pixelSize: 20
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                RowLayout {
                    visible: root.detail.hasSourceApp
                    spacing: 4
                    SymbolIcon { name: "app"; size: 13 }
                    Label { text: root.detail.sourceAppName; color: Theme.secondaryText }
                }
                Label { text: root.detail.recordingsText; color: Theme.secondaryText }
                Badge {
                    visible: root.detail.isArchived
                    text: qsTr("Archived")
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                    fillOpacity: 0.18
                }
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: root.detail.hasAudio ? 12 : 6
            RowLayout {
                visible: !root.detail.hasAudio
                spacing: 6
                SymbolIcon { name: "waveform.slash"; size: 16 }
                Label { text: qsTr("Audio not available"); font.bold: true }
            }
            Label {
                visible: !root.detail.hasAudio
                Layout.fillWidth: true
                text: qsTr("This inbox item no longer has an audio file to preview.")
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            RowLayout {
                visible: root.detail.hasAudio
                spacing: 10
                AccentButton {
                    Layout.minimumWidth: 92
                    text: root.detail.playTitle
                    symbol: root.detail.playSymbol
                    onClicked: root.detail.playPause()
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Slider {
                        Layout.fillWidth: true
                        from: 0
                        to: root.detail.sliderMaximum
                        value: root.detail.sliderValue
                        Accessible.name: qsTr("Position")
                        onPressedChanged: pressed ? root.detail.beginScrub() : root.detail.endScrub()
                        onMoved: root.detail.scrub(value)
                    }
                    RowLayout {
                        Label {
                            text: root.detail.currentTimeText
                            font.family: "monospace"
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            text: root.detail.durationTimeText
                            font.family: "monospace"
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                    }
                }
            }
            Label {
                visible: root.detail.hasAudio && root.detail.showsStackCaption
                text: qsTr("Playback uses the first available recording in this stack.")
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Label { text: qsTr("Transcript"); font.bold: true }
                Item { Layout.fillWidth: true }
                Spinner {
                    visible: root.detail.statusKind === "transcribing"
                }
                Label {
                    visible: root.detail.statusIndicator.length > 0
                    text: root.detail.statusIndicator
                    color: root.detail.statusKind === "failed" ? Theme.red : Theme.secondaryText
                }
            }
            TextEdit {
                Layout.fillWidth: true
                text: root.detail.bodyText
                readOnly: true
                selectByMouse: root.detail.bodyIsTranscript
                wrapMode: TextEdit.Wrap
                color: root.detail.bodyIsTranscript ? Theme.text : Theme.secondaryText
                font.pixelSize: Theme.bodySize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                SubtleButton {
                    visible: root.detail.showsCopy
                    text: qsTr("Copy")
                    Accessible.name: text
                    onClicked: root.detail.copy()
                }
                SubtleButton {
                    visible: root.detail.showsTransformMenu
                    enabled: root.detail.transformMenuEnabled
                    text: root.detail.transformMenuTitle
                    Accessible.name: root.detail.transformMenuTitle
                    onClicked: transformMenu.popup()
                    WindowMenu {
                        id: transformMenu
                        Instantiator {
                            model: root.detail.transformEntries
                            delegate: MenuItem {
                                required property var modelData
                                required property int index
                                text: modelData.title
                                Accessible.name: text
                                onTriggered: root.detail.transform(index)
                            }
                            onObjectAdded: (index, object) => transformMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => transformMenu.removeItem(object)
                        }
                    }
                }
                SubtleButton {
                    visible: root.detail.showsRetry
                    text: qsTr("Retry")
                    Accessible.name: text
                    onClicked: root.detail.retry()
                }
                Item { Layout.fillWidth: true }
                SubtleButton {
                    text: root.detail.archiveTitle
                    enabled: root.detail.archiveEnabled
                    Accessible.name: text
                    onClicked: root.detail.toggleArchive()
                }
            }
            Label {
                visible: root.detail.hasStatusLine
                Layout.fillWidth: true
                text: root.detail.statusLine
                color: root.detail.statusIsError ? Theme.red : Theme.secondaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            GridLayout {
                columns: 2
                columnSpacing: 12
                rowSpacing: 10
                Layout.fillWidth: true
                Label { visible: root.detail.hasSourceApp; text: qsTr("Source App"); color: Theme.secondaryText }
                Label { visible: root.detail.hasSourceApp; text: root.detail.sourceAppName; Layout.fillWidth: true }
                Label { text: qsTr("Status"); color: Theme.secondaryText }
                Label {
                    text: root.detail.statusValue
                    color: root.detail.statusValueIsError ? Theme.red : Theme.secondaryText
                }
                Label { text: qsTr("Files"); color: Theme.secondaryText }
                Label { text: root.detail.filesText; color: Theme.secondaryText }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                SubtleButton {
                    text: qsTr("Show in File Manager")
                    Accessible.name: text
                    onClicked: root.detail.reveal()
                }
                Item { Layout.fillWidth: true }
                SubtleButton {
                    text: qsTr("Delete\u2026")
                    palette.buttonText: Theme.red
                    Accessible.name: text
                    onClicked: root.detail.requestDelete()
                }
            }
        }
        Item { Layout.preferredHeight: 8 }
    }
}
