import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Feedback

// The Send Feedback form: 520 wide, its height follows the content. Shown in the main window's
// dialog or alone in its own window.
Pane {
    id: root
    required property FeedbackSheetPresenter presenter
    padding: 24
    implicitWidth: 520
    background: Rectangle { color: Theme.window }

    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                Label {
                    text: root.presenter.title
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Label {
                    text: root.presenter.subtitle
                    color: Theme.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            Badge {
                Layout.alignment: Qt.AlignTop
                text: "Draft"
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "What happened?"
                color: Theme.secondaryText
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 180
                radius: 10
                color: Qt.rgba(Theme.palette.base.r, Theme.palette.base.g, Theme.palette.base.b, 0.72)
                border.width: root.presenter.messageFocused ? 1 : 0.5
                border.color: root.presenter.messageFocused
                              ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                              : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                Label {
                    x: 15
                    y: 14
                    visible: root.presenter.placeholderVisible
                    text: root.presenter.placeholder
                    color: Theme.tertiaryText
                    font.pixelSize: 15
                    Accessible.ignored: true
                }
                FeedbackMessageEditor {
                    anchors.fill: parent
                    presenter: root.presenter
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: followUp.implicitHeight + 24
            radius: 10
            color: Theme.cardFill
            border.color: Theme.cardBorder
            ColumnLayout {
                id: followUp
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        text: "Reply email"
                        color: Theme.secondaryText
                    }
                    TextField {
                        Layout.fillWidth: true
                        placeholderText: root.presenter.emailPlaceholder
                        text: root.presenter.email
                        readOnly: root.presenter.fieldsReadOnly
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                        Accessible.name: "Reply email (optional)"
                        Accessible.description: "Add an email if you want a response"
                        onTextEdited: root.presenter.email = text
                    }
                    Label {
                        text: "Add an email if you\u2019d like a reply."
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.cardBorder
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Label {
                            text: "Include diagnostics"
                            color: Theme.text
                        }
                        Label {
                            Layout.fillWidth: true
                            text: root.presenter.diagnosticsCaption
                            wrapMode: Text.WordWrap
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize
                        }
                    }
                    ToggleSwitch {
                        Layout.alignment: Qt.AlignTop
                        checked: root.presenter.includeDiagnostics
                        enabled: !root.presenter.fieldsReadOnly
                        Accessible.name: "Include diagnostics"
                        Accessible.description: "Adds app version, OS version, and current modes"
                        onToggled: root.presenter.includeDiagnostics = checked
                    }
                }
            }
        }

        Rectangle {
            visible: root.presenter.hasError
            Layout.fillWidth: true
            implicitHeight: errorRow.implicitHeight + 20
            radius: 8
            color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.10)
            border.color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.18)
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    color: Theme.orange
                    size: 16
                }
                Label {
                    Layout.fillWidth: true
                    text: root.presenter.errorMessage
                    wrapMode: Text.WordWrap
                    color: Theme.text
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.cardBorder
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            SymbolIcon {
                name: "checkmark.circle"
                size: 13
            }
            Label {
                text: "Saved locally until sent"
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
            }
            Item { Layout.fillWidth: true }
            SubtleButton {
                text: "Cancel"
                flat: true
                Accessible.name: text
                onClicked: root.presenter.cancel()
            }
            AccentButton {
                text: root.presenter.sendTitle
                Accessible.name: "Send feedback"
                enabled: root.presenter.canSubmit
                onClicked: root.presenter.send()
            }
        }
    }
}
