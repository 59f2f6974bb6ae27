pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.History

// Everything about one recording: when, playback, transcript and its variants, and its files.
ScrollView {
    id: root
    required property RecordingDetailPresenter detail
    contentWidth: availableWidth
    clip: true
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Recording")

    ColumnLayout {
        width: Math.min(root.availableWidth, 820)
        spacing: 16

        Item { Layout.preferredHeight: 8 }

        // Header
        ColumnLayout {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: root.detail.headerDate
                font.pixelSize: 20
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            RowLayout {
                spacing: 10
                Label {
                    Layout.fillWidth: true
                    text: root.detail.filename
                    color: Theme.secondaryText
                    elide: Text.ElideMiddle
                }
                RowLayout {
                    visible: !root.detail.hasAudio
                    spacing: 4
                    SymbolIcon { name: "doc.text"; size: 12 }
                    Label {
                        text: qsTr("Transcript only")
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }
                }
            }
        }

        // Playback
        Card {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: root.detail.hasAudio ? 12 : 6
            RowLayout {
                visible: !root.detail.hasAudio
                spacing: 6
                SymbolIcon { name: "waveform.slash"; size: 16 }
                Label {
                    text: qsTr("Audio not saved")
                    font.bold: true
                }
            }
            Label {
                visible: !root.detail.hasAudio
                Layout.fillWidth: true
                text: qsTr("Enable \u201cKeep recordings\u201d in Preferences \u2192 Storage to allow playback and re-transcription.")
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
                    onClicked: root.detail.togglePlayPause()
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Slider {
                        id: slider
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
        }

        // Transcript
        Card {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Label {
                    text: qsTr("Transcript")
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
                Spinner {
                    visible: root.detail.isTranscribingThisRecording
                }
                SubtleButton {
                    visible: root.detail.isTranscribingThisRecording
                    text: qsTr("Stop")
                    Accessible.name: text
                    onClicked: root.detail.stopTranscription()
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                SubtleButton {
                    visible: !root.detail.isTranscribingThisRecording
                    enabled: root.detail.transcribeEnabled
                    text: root.detail.transcribeTitle
                    ToolTip.visible: hovered
                    ToolTip.text: root.detail.transcribeHelp
                    Accessible.name: text
                    Accessible.description: root.detail.transcribeHelp
                    onClicked: root.detail.retranscribe()
                }
                HeaderIconButton {
                    visible: !root.detail.isTranscribingThisRecording
                    enabled: root.detail.transcribeEnabled
                    opacity: enabled ? 1 : 0.45
                    symbol: "ellipsis.circle"
                    help: qsTr("Transcribe this recording with a different engine.")
                    onClicked: {
                        root.detail.prepareTranscribeWithMenu();
                        // Made when first opened, not with the view.
                        if (!transcribeWithMenu.item)
                            transcribeWithMenu.setSource(Qt.resolvedUrl("TranscribeWithMenu.qml"),
                                                         { entries: root.detail.transcribeWithMenu,
                                                           title: qsTr("Transcribe with\u2026") });
                        (transcribeWithMenu.item as TranscribeWithMenu).popup();
                    }
                    Loader { id: transcribeWithMenu }
                }
                SubtleButton {
                    visible: root.detail.showsCopy
                    text: qsTr("Copy")
                    Accessible.name: text
                    onClicked: root.detail.copy()
                }
                SubtleButton {
                    id: transformButton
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
            }
            Label {
                visible: root.detail.hasStatusLine
                text: root.detail.statusLine
                color: root.detail.statusIsError ? Theme.red : Theme.secondaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                visible: !root.detail.showsTranscript
                text: qsTr("No transcript yet.")
                color: Theme.secondaryText
            }
            TabBar {
                id: variantBar
                visible: root.detail.showsTranscript && root.detail.showsPicker
                Layout.fillWidth: true
                currentIndex: root.detail.variantIndex
                Accessible.role: Accessible.PageTabList
                spacing: 2
                padding: 2
                background: Rectangle { radius: 8; color: Theme.plate }
                Accessible.name: qsTr("View")
                Repeater {
                    model: root.detail.variantTitles
                    SegmentButton {
                        required property string modelData
                        required property int index
                        text: modelData
                        Accessible.name: text
                        onClicked: root.detail.chooseVariant(index)
                    }
                }
            }
            Label {
                visible: variantBar.visible
                Layout.fillWidth: true
                text: qsTr("Final is what Velka inserted. Cleaned applies your Text rules. Raw is the engine output.")
                color: Theme.secondaryText
                font.pixelSize: 10
                wrapMode: Text.Wrap
            }
            Flow {
                visible: root.detail.showsTranscript
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: root.detail.provenance
                    RowLayout {
                        id: chip
                        required property var modelData
                        spacing: 4
                        SymbolIcon { name: chip.modelData.symbol; size: 11 }
                        Label {
                            text: chip.modelData.text
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize
                        }
                    }
                }
            }
            TextEdit {
                visible: root.detail.showsTranscript
                Layout.fillWidth: true
                text: root.detail.transcriptText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.text
                font.pixelSize: Theme.bodySize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Files
        Card {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            GridLayout {
                columns: 2
                columnSpacing: 12
                rowSpacing: 10
                Layout.fillWidth: true
                Label { text: qsTr("Duration"); color: Theme.secondaryText }
                Label {
                    text: root.detail.durationRowText
                    font.family: "monospace"
                    color: root.detail.durationMissing ? Theme.secondaryText : Theme.text
                }
                Label { text: qsTr("Location"); color: Theme.secondaryText; Layout.alignment: Qt.AlignTop }
                TextEdit {
                    Layout.fillWidth: true
                    text: root.detail.locationText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: Theme.bodySize
                    color: Theme.secondaryText
                }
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
