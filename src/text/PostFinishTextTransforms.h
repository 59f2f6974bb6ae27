#pragma once

#include "core/PreferenceEnums.h"
#include "core/Recording.h"
#include "core/TextTransform.h"
#include "core/TranscriptionMode.h"
#include "core/runtime/Clock.h"
#include "text/TextClipboard.h"
#include "text/settings/AITextTransform.h"
#include "text/settings/TextProcessingSettings.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velka {

// What an after-the-fact transform works on.
struct PostTransformTarget {
    enum class Kind { recording, inboxItem, latestTranscript };

    Kind kind = Kind::latestTranscript;
    // The recording's or Inbox item's identifier; empty for the latest transcript.
    QString identifier;

    static PostTransformTarget recording(QString id) { return {Kind::recording, std::move(id)}; }
    static PostTransformTarget inboxItem(QString id) { return {Kind::inboxItem, std::move(id)}; }
    static PostTransformTarget latestTranscript() { return {Kind::latestTranscript, QString()}; }

    friend bool operator==(const PostTransformTarget&, const PostTransformTarget&) = default;
};

inline size_t qHash(const PostTransformTarget& target, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(target.kind), target.identifier);
}

// What a target shows: idle, transforming, copied, or failed with the message for the user.
struct PostTransformState {
    enum class Kind { idle, transforming, copied, failed };

    Kind kind = Kind::idle;
    QString message; // only for failed

    static PostTransformState idle() { return {}; }
    static PostTransformState transforming() { return {Kind::transforming, QString()}; }
    static PostTransformState copied() { return {Kind::copied, QString()}; }
    static PostTransformState failed(QString message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const PostTransformState&, const PostTransformState&) = default;
};

// What the post-finish transforms read of the application model, at the moment of use.
class PostFinishTransformHost {
public:
    virtual ~PostFinishTransformHost();

    virtual std::optional<QString> lastTranscriptText() const = 0;
    virtual std::optional<Recording> lastRecording() const = 0;
    virtual bool localOnlyMode() const = 0;
    virtual QString aiTransformCustomInstruction() const = 0;
    virtual AITextTransformModelOption aiTransformModel() const = 0;
    virtual TextProcessingSettings textProcessing() const = 0;
    // Whether the provider of `mode` can be used as far as keys go (usually
    // PostFinishTextTransforms::hasAPIKey over the model's key states).
    virtual bool hasAPIKey(TranscriptionMode mode) const = 0;
    // Selects `tab` in the Settings window and shows the window.
    virtual void showSettings(PreferencesTab tab) = 0;
};

// Runs an AI transform on text that already exists (the latest transcript, a stored recording,
// an Inbox item) and puts the result on the clipboard. Every outcome is published as a
// per-target state that clears itself: 1.6 s after "copied", 3.0 s after a failure. Nothing
// stored is changed. Main thread only.
class PostFinishTextTransforms : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCopiedResetDelay{1600};
    static constexpr std::chrono::milliseconds kFailedResetDelay{3000};

    // `host`, `service` and `clipboard` must outlive this object.
    PostFinishTextTransforms(PostFinishTransformHost& host, TextTransformProvider& service, TextClipboard& clipboard,
                             Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~PostFinishTextTransforms() override;

    void postTransformLatestTranscript(AITextTransform transform);
    void postTransformRecording(const Recording& recording, AITextTransform transform);
    // The Inbox detail view calls this directly with the item's text, target and source app.
    void performPostFinishTransform(const std::optional<QString>& sourceText, AITextTransform transform,
                                    const PostTransformTarget& target, TextTransformDestination destination,
                                    const std::optional<QString>& languageCode,
                                    const std::optional<QString>& sourceAppBundleIdentifier,
                                    const std::optional<QString>& sourceAppName);

    void handlePostTransformValidationFailure(PostFinishTextTransformError::Code error, const PostTransformTarget& target);
    void setPostTransformState(const PostTransformState& state, const PostTransformTarget& target);

    // Whether the provider of `mode` can be used as far as keys go: `local` needs no key, nor
    // does a provider the registry lists as keyless; otherwise `hasSavedKey` (the application
    // model's key state for the mode) decides.
    static bool hasAPIKey(TranscriptionMode mode, const std::function<bool(TranscriptionMode)>& hasSavedKey);

    // Idle when the target has no entry.
    PostTransformState state(const PostTransformTarget& target) const;
    const QHash<PostTransformTarget, PostTransformState>& postTransformStates() const { return m_states; }
    bool hasPendingReset(const PostTransformTarget& target) const;
    std::optional<QUuid> token(const PostTransformTarget& target) const;

signals:
    void postTransformStatesChanged();

private:
    static QCoro::Task<void> runTransform(QPointer<PostFinishTextTransforms> self, TextTransformProvider* service,
                                          TextTransformRequest request, QString modelId, PostTransformTarget target,
                                          QUuid token);
    void finishTransform(const PostTransformTarget& target, const QUuid& token, const std::optional<QString>& output,
                         const QString& failureMessage);
    void cancelPendingReset(const PostTransformTarget& target);

    PostFinishTransformHost& m_host;
    TextTransformProvider& m_service;
    TextClipboard& m_clipboard;
    Clock& m_clock;
    QHash<PostTransformTarget, PostTransformState> m_states;
    QHash<PostTransformTarget, QUuid> m_tokens;
    QHash<PostTransformTarget, TimerHandle> m_resetTasks;
};

} // namespace velka
