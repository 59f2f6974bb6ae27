#pragma once

// Small state values the application model publishes for the windows and the recording panel,
// and the one-click setup presets of the model settings. None of these is persisted.

#include "core/Recording.h"
#include "core/TranscriptionMode.h"
#include "core/runtime/RawEnum.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace velka {

enum class DictationToastKind { info, language, hotkeyWarning, modelSwitch };

// What the dictation is doing right now.
class DictationStatus {
public:
    enum class Kind {
        toast,
        starting,
        copiedToClipboard,
        error,
        idle,
        transcribing,
        transforming,
        inserting,
        inserted,
        canceled,
        noSpeech,
    };

    DictationStatus() = default; // idle

    static DictationStatus toast(DictationToastKind kind, QString text) { return {Kind::toast, std::move(text), kind}; }
    static DictationStatus starting(QString message) { return {Kind::starting, std::move(message)}; }
    static DictationStatus copiedToClipboard(QString notice) { return {Kind::copiedToClipboard, std::move(notice)}; }
    static DictationStatus error(QString message) { return {Kind::error, std::move(message)}; }
    static DictationStatus idle() { return {Kind::idle}; }
    static DictationStatus transcribing() { return {Kind::transcribing}; }
    static DictationStatus transforming() { return {Kind::transforming}; }
    static DictationStatus inserting() { return {Kind::inserting}; }
    static DictationStatus inserted() { return {Kind::inserted}; }
    static DictationStatus canceled() { return {Kind::canceled}; }
    static DictationStatus noSpeech() { return {Kind::noSpeech}; }

    Kind kind() const noexcept { return m_kind; }
    // The payload text of toast, starting, copiedToClipboard and error; empty otherwise.
    const QString& text() const noexcept { return m_text; }
    // The kind of a toast; none otherwise.
    std::optional<DictationToastKind> toastKind() const noexcept { return m_toastKind; }

    friend bool operator==(const DictationStatus&, const DictationStatus&) = default;

private:
    DictationStatus(Kind kind, QString text = {}, std::optional<DictationToastKind> toastKind = std::nullopt)
        : m_kind(kind), m_text(std::move(text)), m_toastKind(toastKind)
    {
    }

    Kind m_kind = Kind::idle;
    QString m_text;
    std::optional<DictationToastKind> m_toastKind;
};

// Where the recording state machine stands; the raw values appear in log lines.
enum class RecordingState { idle, starting, recording, stopping, canceling };

template<>
struct EnumTraits<RecordingState> {
    using E = RecordingState;
    static constexpr EnumEntry<E> entries[] = {
        {E::idle, u"idle"},         {E::starting, u"starting"},   {E::recording, u"recording"},
        {E::stopping, u"stopping"}, {E::canceling, u"canceling"},
    };
};

inline size_t qHash(RecordingState v, size_t seed = 0) noexcept { return ::qHash(rawValue(v), seed); }

// How an import of media files is progressing.
struct ImportState {
    struct Importing {
        int current = 0;
        int total = 0;
        QString filename;
        friend bool operator==(const Importing&, const Importing&) = default;
    };
    struct Completed {
        int imported = 0;
        int failed = 0;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };

    std::variant<Idle, Importing, Completed> value;

    static ImportState idle() { return {Idle{}}; }
    static ImportState importing(int current, int total, QString filename)
    {
        return {Importing{current, total, std::move(filename)}};
    }
    static ImportState completed(int imported, int failed) { return {Completed{imported, failed}}; }

    friend bool operator==(const ImportState&, const ImportState&) = default;
};

// How a re-transcription of a stored recording is progressing.
struct HistoryTranscriptionState {
    struct Transcribing {
        QString recordingID;
        QString filename;
        QString engineName;
        QString modelDisplayName;
        QString languageLabel;
        friend bool operator==(const Transcribing&, const Transcribing&) = default;
    };
    struct Completed {
        QString filename;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        QString filename;
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };

    std::variant<Idle, Transcribing, Completed, Failed> value;

    static HistoryTranscriptionState idle() { return {Idle{}}; }

    friend bool operator==(const HistoryTranscriptionState&, const HistoryTranscriptionState&) = default;
};

// A History deletion that can still be undone: the recording removed from the list and where its
// files were and were moved to (file paths). The moves, the undo and the final removal belong to
// the History service.
struct PendingHistoryDeletion {
    // Also names the stash folder.
    QUuid id;
    Recording recording;
    std::optional<QString> audioOriginalPath;
    std::optional<QString> transcriptOriginalPath;
    std::optional<QString> audioStashPath;
    std::optional<QString> transcriptStashPath;
    QString stashDirectory;
    // Whether the recording was the most recent one when it was deleted.
    bool wasLastRecording = false;

    friend bool operator==(const PendingHistoryDeletion&, const PendingHistoryDeletion&) = default;
};

// The one-click setup presets of the model settings.
enum class RecommendedSetup { qualityFirst, speedFirstCloud, localInstant };

template<>
struct EnumTraits<RecommendedSetup> {
    using E = RecommendedSetup;
    static constexpr EnumEntry<E> entries[] = {
        {E::qualityFirst, u"qualityFirst"},
        {E::speedFirstCloud, u"speedFirstCloud"},
        {E::localInstant, u"localInstant"},
    };
};

// A cloud provider as a preset sees it: its name and what it still needs (none when ready).
struct CloudProviderReadiness {
    QString displayName;
    std::optional<QString> configurationHint;
};

// What the preset texts read of the application model.
struct RecommendedSetupContext {
    bool isRecording = false;
    bool localOnlyMode = false;
    // The registered provider of a cloud mode with its current configuration hint; none when no
    // provider is registered for the mode.
    std::function<std::optional<CloudProviderReadiness>(TranscriptionMode)> providerReadiness;
};

// "Quality First", "Speed First (Cloud)", "Local Instant".
QString title(RecommendedSetup setup);
// The mode a preset switches to: openAI, azureSpeech, local.
TranscriptionMode presetMode(RecommendedSetup setup);
bool isCloudPreset(RecommendedSetup setup);

// The line under the preset's title, with the provider's hint in parentheses when it has one.
QString subtitle(RecommendedSetup setup, const RecommendedSetupContext& context);
// Disabled while recording, and for cloud presets while local-only mode is on.
bool isDisabled(RecommendedSetup setup, const RecommendedSetupContext& context);
// Why the preset is disabled or what its provider lacks; none otherwise.
std::optional<QString> helpText(RecommendedSetup setup, const RecommendedSetupContext& context);

} // namespace velka
