#pragma once

// The Send Feedback sheet: message, reply address and the diagnostics switch, kept as a local
// draft on every change (14 days from the last change), sent through the application model. The
// fields are read-only while a submission is in flight, so nothing typed then is lost when the
// accepted submission removes the draft and closes the sheet.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velka {
class AppModel;
}

namespace velka::ui {

class FeedbackSheetPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window that shows the sheet")
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(bool includeDiagnostics READ includeDiagnostics WRITE setIncludeDiagnostics NOTIFY changed)
    Q_PROPERTY(bool messageFocused READ messageFocused WRITE setMessageFocused NOTIFY focusChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool fieldsReadOnly READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool placeholderVisible READ placeholderVisible NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString sendTitle READ sendTitle NOTIFY changed)
    Q_PROPERTY(QString diagnosticsCaption READ diagnosticsCaption NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString emailPlaceholder READ emailPlaceholder CONSTANT)

public:
    // Drafts older than this are dropped when read.
    static constexpr double draftRetentionSeconds = 1209600.0;

    explicit FeedbackSheetPresenter(AppModel& model, QObject* parent = nullptr);

    const QString& message() const { return m_message; }
    const QString& email() const { return m_email; }
    bool includeDiagnostics() const { return m_includeDiagnostics; }
    bool messageFocused() const { return m_messageFocused; }
    bool isSubmitting() const { return m_isSubmitting; }
    bool canSubmit() const;
    bool placeholderVisible() const { return m_message.trimmed().isEmpty(); }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    QString sendTitle() const;
    QString diagnosticsCaption() const;
    QString title() const { return QStringLiteral("Send Feedback"); }
    QString subtitle() const { return QStringLiteral("Bug, rough edge, or idea. Short is fine."); }
    QString placeholder() const { return QStringLiteral("Bug, rough edge, or idea\u2026"); }
    QString emailPlaceholder() const { return QStringLiteral("you@example.com"); }

    // Edits are ignored while a submission is in flight.
    void setMessage(const QString& message);
    void setEmail(const QString& email);
    void setIncludeDiagnostics(bool include);
    void setMessageFocused(bool focused);

    // The sheet came on screen: restore the draft once, then (on the next turn) focus the
    // editor when the message is still empty.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void send();
    QCoro::Task<void> submit();

Q_SIGNALS:
    void changed();
    void focusChanged();
    void closeRequested();

private:
    void persistDraft();
    void dismiss();

    QPointer<AppModel> m_model;
    QString m_message;
    QString m_email;
    bool m_includeDiagnostics = true;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    bool m_didLoadDraft = false;
    bool m_messageFocused = false;
};

} // namespace velka::ui
