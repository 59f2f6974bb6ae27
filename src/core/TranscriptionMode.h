#pragma once

// Where a dictation is transcribed, which language the user asks for, and the upload limits of a
// cloud model with the texts built from them.

#include "cloud/options/CloudModelOptions.h"
#include "core/runtime/RawEnum.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velka {

enum class TranscriptionMode { local, velka, openAI, groq, mistral, elevenLabs, deepgram, assemblyAI, azureSpeech };

template<>
struct EnumTraits<TranscriptionMode> {
    using E = TranscriptionMode;
    static constexpr EnumEntry<E> entries[] = {
        {E::local, u"local"},
        {E::velka, u"velka"},
        {E::openAI, u"openai"},
        {E::groq, u"groq"},
        {E::mistral, u"mistral"},
        {E::elevenLabs, u"elevenlabs"},
        {E::deepgram, u"deepgram"},
        {E::assemblyAI, u"assemblyai"},
        {E::azureSpeech, u"azurespeech"},
    };
};

inline size_t qHash(TranscriptionMode mode, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(mode), seed);
}

// The texts shown for a mode: "Local" / "On-device • Private" / "desktopcomputer" for `local`,
// and for each cloud mode the name, tag line and icon of its provider. These are the one source
// of the provider texts: the cloud provider registry builds its descriptors from them.
QString displayName(TranscriptionMode mode);
QString footnote(TranscriptionMode mode);
// A system symbol name; the icon theme maps it.
QString iconSystemName(TranscriptionMode mode);

inline bool isCloudMode(TranscriptionMode mode) { return mode != TranscriptionMode::local; }

enum class TranscriptionLanguageOption {
    auto_,
    danish,
    english,
    spanish,
    french,
    german,
    italian,
    portuguese,
    dutch,
    russian,
    chinese,
    japanese,
    korean,
    custom,
};

template<>
struct EnumTraits<TranscriptionLanguageOption> {
    using E = TranscriptionLanguageOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::auto_, u"auto"},
        {E::danish, u"da"},
        {E::english, u"en"},
        {E::spanish, u"es"},
        {E::french, u"fr"},
        {E::german, u"de"},
        {E::italian, u"it"},
        {E::portuguese, u"pt"},
        {E::dutch, u"nl"},
        {E::russian, u"ru"},
        {E::chinese, u"zh"},
        {E::japanese, u"ja"},
        {E::korean, u"ko"},
        {E::custom, u"custom"},
    };
};

inline size_t qHash(TranscriptionLanguageOption option, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(option), seed);
}

// "Auto", "Danish", ..., "Custom…".
QString displayName(TranscriptionLanguageOption option);

// The language code a dictation asks the engine for: none for `auto` (the engine detects it); for
// `custom` the user's code trimmed of white space and line breaks, none when that leaves nothing;
// otherwise the option's raw value.
std::optional<QString> languageCode(TranscriptionLanguageOption option, const QString& customCode);

// Upload limits of a model. Absent means no limit.
struct TranscriptionModelLimits {
    // Longest recording accepted, in seconds.
    std::optional<double> maxDuration;
    // Largest file accepted, in bytes.
    std::optional<qint64> maxFileSizeBytes;

    friend bool operator==(const TranscriptionModelLimits&, const TranscriptionModelLimits&) = default;

    // "13:39", "10 min", "1 hr", "1 hr 30 min"; none without a duration limit.
    std::optional<QString> formattedMaxDuration() const;
    // "Max 13:39 · 26.2 MB"; none without any limit.
    std::optional<QString> formattedSummary() const;
    // True when the file at `filePath` is larger than the size limit. A file whose size cannot be
    // read (missing, unreadable) is not reported.
    bool exceedsFileSize(const QString& filePath) const;
    // Why the recording cannot be sent to this model, or none when it is within the limits. The
    // size is checked first; a duration that is absent, infinite or NaN is never reported.
    std::optional<QString> violationMessage(const QString& filePath, std::optional<double> duration) const;
};

// A byte count as the interface shows it: decimal units, megabytes or gigabytes, one fraction
// digit for megabytes and two for gigabytes, trailing zeros dropped ("26.2 MB", "2.15 GB").
QString formatByteCount(qint64 bytes);

// The limits of each model option. Every option of a provider has that provider's limits
// (a custom model id included); on-device models have none.
TranscriptionModelLimits modelLimits(VelkaBackendTranscriptionModelOption option);
TranscriptionModelLimits modelLimits(OpenAITranscriptionModelOption option);
TranscriptionModelLimits modelLimits(GroqTranscriptionModelOption option);
TranscriptionModelLimits modelLimits(MistralTranscriptionModelOption option);
TranscriptionModelLimits modelLimits(ElevenLabsTranscriptionModelOption option);
TranscriptionModelLimits modelLimits(DeepgramTranscriptionModelOption option);
TranscriptionModelLimits modelLimits(AssemblyAITranscriptionModelOption option);
TranscriptionModelLimits modelLimits(AzureSpeechTranscriptionModelOption option);
TranscriptionModelLimits modelLimits(WhisperModelOption option);
TranscriptionModelLimits modelLimits(ParakeetModelOption option);

// The limits shared by every model of a mode; no limits for `local`.
TranscriptionModelLimits modeModelLimits(TranscriptionMode mode);

} // namespace velka
