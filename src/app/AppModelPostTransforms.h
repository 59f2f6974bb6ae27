#pragma once

// The application model's after-the-fact AI transforms (of the latest transcript, a stored
// recording or an Inbox item): one PostFinishTextTransforms over the model, whose per-target
// states the model publishes as `postTransformStates`.

#include "text/PostFinishTextTransforms.h"
#include "text/TextClipboard.h"

#include <memory>

namespace velka {

class AppModel;

class AppModelPostTransformHost final : public PostFinishTransformHost {
public:
    explicit AppModelPostTransformHost(AppModel& model) : m_model(model) {}

    std::optional<QString> lastTranscriptText() const override;
    std::optional<Recording> lastRecording() const override;
    bool localOnlyMode() const override;
    QString aiTransformCustomInstruction() const override;
    AITextTransformModelOption aiTransformModel() const override;
    TextProcessingSettings textProcessing() const override;
    bool hasAPIKey(TranscriptionMode mode) const override;
    void showSettings(PreferencesTab tab) override;

private:
    AppModel& m_model;
};

class AppModelPostTransforms {
public:
    // Transforms through the model's OpenAI text transform service; without one (test hosts)
    // every transform fails with a message. Results go to the desktop clipboard.
    explicit AppModelPostTransforms(AppModel& model);
    ~AppModelPostTransforms();

    PostFinishTextTransforms& transforms() { return *m_transforms; }

private:
    AppModelPostTransformHost m_host;
    std::unique_ptr<TextTransformProvider> m_missingProvider;
    SystemTextClipboard m_clipboard;
    std::unique_ptr<PostFinishTextTransforms> m_transforms;
};

} // namespace velka
