import QtQuick
import QtQuick.Controls
import Velka.Components
import Velka.Feedback

// The message editor: plain text only (pasted rich text arrives as its characters), undo and
// redo, scrolling; its text and focus follow the presenter both ways.
ScrollView {
    id: root
    required property FeedbackSheetPresenter presenter
    property alias textArea: area
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    TextArea {
        id: area
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        persistentSelection: true
        readOnly: root.presenter.fieldsReadOnly
        font.pixelSize: 15
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        color: Theme.text
        background: null
        Accessible.name: "Feedback message"
        Accessible.description: "Describe your issue, request, or idea"
        text: root.presenter.message
        onTextChanged: if (text !== root.presenter.message) root.presenter.message = text
        onActiveFocusChanged: root.presenter.messageFocused = activeFocus
        Connections {
            target: root.presenter
            function onFocusChanged() {
                if (root.presenter.messageFocused && !area.activeFocus)
                    area.forceActiveFocus();
            }
        }
    }
}
