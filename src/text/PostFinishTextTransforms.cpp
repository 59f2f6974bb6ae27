#include "text/PostFinishTextTransforms.h"

#include "cloud/CloudProviderRegistry.h"
#include "core/runtime/Error.h"
#include "core/runtime/Tasks.h"

namespace velka {

PostFinishTransformHost::~PostFinishTransformHost() = default;

PostFinishTextTransforms::PostFinishTextTransforms(PostFinishTransformHost& host, TextTransformProvider& service,
                                                   TextClipboard& clipboard, Clock& clock, QObject* parent)
    : QObject(parent), m_host(host), m_service(service), m_clipboard(clipboard), m_clock(clock)
{
}

PostFinishTextTransforms::~PostFinishTextTransforms()
{
    for (TimerHandle& reset : m_resetTasks) {
        reset.cancel();
    }
}

void PostFinishTextTransforms::postTransformLatestTranscript(AITextTransform transform)
{
    const std::optional<Recording> recording = m_host.lastRecording();
    const std::optional<Recording::Transcript> transcript = recording ? recording->transcript : std::nullopt;
    const std::optional<QString> source = PostFinishTextTransform::preferredLatestSourceText(
        m_host.lastTranscriptText(), transcript ? std::optional<QString>(transcript->text) : std::nullopt);
    performPostFinishTransform(source, transform, PostTransformTarget::latestTranscript(), TextTransformDestination::insert,
                               transcript ? transcript->languageCode : std::nullopt, std::nullopt, std::nullopt);
}

void PostFinishTextTransforms::postTransformRecording(const Recording& recording, AITextTransform transform)
{
    const std::optional<Recording::Transcript>& transcript = recording.transcript;
    const std::optional<QString> source =
        transcript ? PostFinishTextTransform::preferredRecordingSourceText(transcript->text, transcript->cleanedText)
                   : std::nullopt;
    performPostFinishTransform(source, transform, PostTransformTarget::recording(recording.id),
                               TextTransformDestination::insert, transcript ? transcript->languageCode : std::nullopt,
                               std::nullopt, std::nullopt);
}

void PostFinishTextTransforms::performPostFinishTransform(const std::optional<QString>& sourceText,
                                                          AITextTransform transform, const PostTransformTarget& target,
                                                          TextTransformDestination destination,
                                                          const std::optional<QString>& languageCode,
                                                          const std::optional<QString>& sourceAppBundleIdentifier,
                                                          const std::optional<QString>& sourceAppName)
{
    using Code = PostFinishTextTransformError::Code;
    const QString input = sourceText ? sourceText->trimmed() : QString();
    const QString customInstruction = m_host.aiTransformCustomInstruction();
    if (input.isEmpty()) {
        handlePostTransformValidationFailure(Code::emptyInput, target);
        return;
    }
    if (m_host.localOnlyMode()) {
        handlePostTransformValidationFailure(Code::localOnlyMode, target);
        return;
    }
    if (transform == AITextTransform::none) {
        handlePostTransformValidationFailure(Code::transformNone, target);
        return;
    }
    if (transform == AITextTransform::custom && customInstruction.trimmed().isEmpty()) {
        handlePostTransformValidationFailure(Code::customInstructionMissing, target);
        return;
    }
    if (!m_host.hasAPIKey(TranscriptionMode::openAI)) {
        handlePostTransformValidationFailure(Code::missingAPIKey, target);
        return;
    }

    const QUuid token = QUuid::createUuid();
    m_tokens.insert(target, token);
    cancelPendingReset(target);
    setPostTransformState(PostTransformState::transforming(), target);

    TextTransformRequest request;
    request.inputText = input;
    request.transform = transform;
    request.customInstruction = customInstruction;
    request.languageCode = languageCode;
    request.sourceAppBundleIdentifier = sourceAppBundleIdentifier;
    request.sourceAppName = sourceAppName;
    request.destination = destination;
    request.vocabulary = m_host.textProcessing().vocabulary;

    detach(runTransform(QPointer<PostFinishTextTransforms>(this), &m_service, std::move(request),
                        rawValue(m_host.aiTransformModel()), target, token));
}

QCoro::Task<void> PostFinishTextTransforms::runTransform(QPointer<PostFinishTextTransforms> self,
                                                         TextTransformProvider* service, TextTransformRequest request,
                                                         QString modelId, PostTransformTarget target, QUuid token)
{
    std::optional<QString> output;
    QString failure;
    try {
        // Named rather than a temporary in the awaited call: GCC 12 may destroy those twice.
        CancelToken noCancel = CancelToken::none();
        const TextTransformResult result = co_await service->transform(std::move(request), modelId, noCancel);
        output = result.outputText;
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (self) {
        self->finishTransform(target, token, output, failure);
    }
}

void PostFinishTextTransforms::finishTransform(const PostTransformTarget& target, const QUuid& token,
                                               const std::optional<QString>& output, const QString& failureMessage)
{
    // A newer transform took over the target, or its state was reset meanwhile: drop the outcome.
    const auto current = m_tokens.constFind(target);
    if (current == m_tokens.constEnd() || *current != token) {
        return;
    }
    if (!output) {
        setPostTransformState(PostTransformState::failed(failureMessage), target);
        return;
    }
    const QString text = output->trimmed();
    if (text.isEmpty()) {
        setPostTransformState(PostTransformState::failed(PostFinishTextTransformError::description(
                                  PostFinishTextTransformError::Code::emptyResult)),
                              target);
        return;
    }
    m_clipboard.replaceWithPlainText(text);
    setPostTransformState(PostTransformState::copied(), target);
}

void PostFinishTextTransforms::handlePostTransformValidationFailure(PostFinishTextTransformError::Code error,
                                                                    const PostTransformTarget& target)
{
    using Code = PostFinishTextTransformError::Code;
    if (error == Code::customInstructionMissing) {
        m_host.showSettings(PreferencesTab::text);
    } else if (error == Code::missingAPIKey) {
        m_host.showSettings(PreferencesTab::models);
    }
    setPostTransformState(PostTransformState::failed(PostFinishTextTransformError::description(error)), target);
}

void PostFinishTextTransforms::setPostTransformState(const PostTransformState& state, const PostTransformTarget& target)
{
    cancelPendingReset(target);
    if (state.kind == PostTransformState::Kind::idle) {
        m_states.remove(target);
    } else {
        m_states.insert(target, state);
    }
    emit postTransformStatesChanged();
    if (state.kind == PostTransformState::Kind::transforming || state.kind == PostTransformState::Kind::idle) {
        return;
    }
    const auto delay = state.kind == PostTransformState::Kind::copied ? kCopiedResetDelay : kFailedResetDelay;
    QPointer<PostFinishTextTransforms> self(this);
    m_resetTasks.insert(target, m_clock.singleShot(delay, [self, target] {
        if (!self) {
            return;
        }
        self->m_resetTasks.remove(target);
        self->m_states.remove(target);
        self->m_tokens.remove(target);
        emit self->postTransformStatesChanged();
    }));
}

void PostFinishTextTransforms::cancelPendingReset(const PostTransformTarget& target)
{
    auto it = m_resetTasks.find(target);
    if (it != m_resetTasks.end()) {
        it->cancel();
        m_resetTasks.erase(it);
    }
}

bool PostFinishTextTransforms::hasAPIKey(TranscriptionMode mode, const std::function<bool(TranscriptionMode)>& hasSavedKey)
{
    if (mode == TranscriptionMode::local) {
        return true;
    }
    if (CloudProviderRegistry::descriptor(mode) && !CloudProviderRegistry::requiresAPIKey(mode)) {
        return true;
    }
    return hasSavedKey && hasSavedKey(mode);
}

PostTransformState PostFinishTextTransforms::state(const PostTransformTarget& target) const
{
    return m_states.value(target, PostTransformState::idle());
}

bool PostFinishTextTransforms::hasPendingReset(const PostTransformTarget& target) const
{
    const auto it = m_resetTasks.constFind(target);
    return it != m_resetTasks.constEnd() && it->isActive();
}

std::optional<QUuid> PostFinishTextTransforms::token(const PostTransformTarget& target) const
{
    const auto it = m_tokens.constFind(target);
    if (it == m_tokens.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace velka
