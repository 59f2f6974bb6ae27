#include "ui/feedback/FeedbackSheetPresenter.h"

#include "app/AppModel.h"
#include "core/AppSettings.h"
#include "core/FeedbackDraft.h"
#include "core/runtime/Tasks.h"

#include <QTimer>

namespace velka::ui {

FeedbackSheetPresenter::FeedbackSheetPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(&model) {}

bool FeedbackSheetPresenter::canSubmit() const
{
    return !m_message.trimmed().isEmpty() && !m_isSubmitting;
}

QString FeedbackSheetPresenter::sendTitle() const
{
    return m_isSubmitting ? QStringLiteral("Sending\u2026") : QStringLiteral("Send Feedback");
}

QString FeedbackSheetPresenter::diagnosticsCaption() const
{
    return m_includeDiagnostics
        ? QStringLiteral("Adds the app version, the OS version and your current transcription and AI modes.")
        : QStringLiteral("Only your message and optional email will be sent.");
}

void FeedbackSheetPresenter::setMessage(const QString& message)
{
    if (m_isSubmitting || message == m_message) {
        return;
    }
    m_message = message;
    persistDraft();
    Q_EMIT changed();
}

void FeedbackSheetPresenter::setEmail(const QString& email)
{
    if (m_isSubmitting || email == m_email) {
        return;
    }
    m_email = email;
    persistDraft();
    Q_EMIT changed();
}

void FeedbackSheetPresenter::setIncludeDiagnostics(bool include)
{
    if (m_isSubmitting || include == m_includeDiagnostics) {
        return;
    }
    m_includeDiagnostics = include;
    persistDraft();
    Q_EMIT changed();
}

void FeedbackSheetPresenter::setMessageFocused(bool focused)
{
    if (focused == m_messageFocused) {
        return;
    }
    m_messageFocused = focused;
    Q_EMIT focusChanged();
}

void FeedbackSheetPresenter::appear()
{
    if (!m_didLoadDraft && m_model) {
        m_didLoadDraft = true;
        if (const std::optional<FeedbackDraft> draft = m_model->settingsStore().loadFeedbackDraft(draftRetentionSeconds)) {
            // Restoring counts as an edit: the draft is written back with a fresh date.
            if (m_message.trimmed().isEmpty()) {
                setMessage(draft->message);
            }
            if (m_email.trimmed().isEmpty()) {
                setEmail(draft->email);
            }
            setIncludeDiagnostics(draft->includeDiagnostics);
        }
    }
    QTimer::singleShot(0, this, [this] { setMessageFocused(m_message.trimmed().isEmpty()); });
}

void FeedbackSheetPresenter::persistDraft()
{
    if (!m_model) {
        return;
    }
    UserDefaults& defaults = m_model->settingsStore().defaults();
    if (m_message.trimmed().isEmpty() && m_email.trimmed().isEmpty()) {
        defaults.remove(AppSettingsKey::feedbackDraft);
        return;
    }
    const FeedbackDraft draft{m_message, m_email, m_includeDiagnostics, m_model->clock().now()};
    const QByteArray data = draft.encode();
    if (!data.isEmpty()) {
        defaults.setData(AppSettingsKey::feedbackDraft, data);
    }
}

void FeedbackSheetPresenter::dismiss()
{
    if (m_model) {
        m_model->setIsFeedbackSheetPresented(false);
    }
    Q_EMIT closeRequested();
}

void FeedbackSheetPresenter::cancel()
{
    dismiss();
}

void FeedbackSheetPresenter::send()
{
    if (canSubmit()) {
        detach(submit());
    }
}

QCoro::Task<void> FeedbackSheetPresenter::submit()
{
    if (!m_model || m_isSubmitting) {
        co_return;
    }
    QPointer<FeedbackSheetPresenter> self(this);
    m_errorMessage.reset();
    m_isSubmitting = true;
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        const std::optional<QString> email = m_email;
        QCoro::Task<void> sending = m_model->submitFeedback(m_message, email, m_includeDiagnostics);
        co_await std::move(sending);
    } catch (...) {
        failure = velka::errorMessage(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_errorMessage = *failure;
        m_isSubmitting = false;
        Q_EMIT changed();
        co_return;
    }
    // The accepted message is gone from the draft: the next presentation starts empty.
    m_message.clear();
    m_email.clear();
    m_isSubmitting = false;
    Q_EMIT changed();
    dismiss();
}

} // namespace velka::ui
