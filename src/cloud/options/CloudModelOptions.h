#pragma once

// The model choices of each cloud provider. The raw value of an option is the model id sent to
// the provider (the option `custom` stands for an id the user types into a separate setting);
// the settings persist options by raw value. Construction from text is an exact, case-sensitive
// match: velka::enumFromRaw<E>(text).

#include "core/runtime/RawEnum.h"

#include <QString>

namespace velka {

enum class VelkaBackendTranscriptionModelOption { fast, quality };
enum class OpenAITranscriptionModelOption { gpt4oMiniTranscribe, gpt4oTranscribe, whisper1 };
enum class GroqTranscriptionModelOption { whisperLargeV3Turbo, custom };
enum class MistralTranscriptionModelOption { voxtralMiniLatest, voxtralMini2602, voxtralMiniTranscribeRealtime2602, custom };
enum class ElevenLabsTranscriptionModelOption { scribeV1, scribeV1Experimental, scribeV2, custom };
enum class DeepgramTranscriptionModelOption { nova3, nova2, custom };
enum class AssemblyAITranscriptionModelOption { best, slam1, custom };
enum class AzureSpeechTranscriptionModelOption { fast };

// The label and tag line a model picker shows for an option.
template<typename E>
struct ModelDisplayEntry {
    E value;
    const char16_t* displayName;
    const char16_t* footnote;
};

template<typename E>
struct ModelDisplayTraits; // specialised for every option enumeration below

template<typename E>
QString displayName(E option)
{
    for (const auto& entry : ModelDisplayTraits<E>::entries) {
        if (entry.value == option) {
            return QString::fromUtf16(entry.displayName);
        }
    }
    return {};
}

template<typename E>
QString footnote(E option)
{
    for (const auto& entry : ModelDisplayTraits<E>::entries) {
        if (entry.value == option) {
            return QString::fromUtf16(entry.footnote);
        }
    }
    return {};
}

// True for the option that stands for a user-typed model id (raw value "custom").
template<typename E>
bool isCustomModelOption(E option)
{
    return rawValue(option) == u"custom";
}

template<>
struct EnumTraits<VelkaBackendTranscriptionModelOption> {
    using E = VelkaBackendTranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {{E::fast, u"fast"}, {E::quality, u"quality"}};
};
template<>
struct ModelDisplayTraits<VelkaBackendTranscriptionModelOption> {
    using E = VelkaBackendTranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::fast, u"Fast", u"Lowest latency"},
        {E::quality, u"Quality", u"Highest accuracy"},
    };
};

template<>
struct EnumTraits<OpenAITranscriptionModelOption> {
    using E = OpenAITranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::gpt4oMiniTranscribe, u"gpt-4o-mini-transcribe"},
        {E::gpt4oTranscribe, u"gpt-4o-transcribe"},
        {E::whisper1, u"whisper-1"},
    };
};
template<>
struct ModelDisplayTraits<OpenAITranscriptionModelOption> {
    using E = OpenAITranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::gpt4oMiniTranscribe, u"GPT-4o mini", u"Fast \u2022 Cost-effective"},
        {E::gpt4oTranscribe, u"GPT-4o", u"Highest quality"},
        {E::whisper1, u"Whisper-1", u"Classic Whisper model"},
    };
};

template<>
struct EnumTraits<GroqTranscriptionModelOption> {
    using E = GroqTranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::whisperLargeV3Turbo, u"whisper-large-v3-turbo"},
        {E::custom, u"custom"},
    };
};
template<>
struct ModelDisplayTraits<GroqTranscriptionModelOption> {
    using E = GroqTranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::whisperLargeV3Turbo, u"Whisper Large V3 Turbo", u"Recommended"},
        {E::custom, u"Custom", u"Use a custom model ID"},
    };
};

template<>
struct EnumTraits<MistralTranscriptionModelOption> {
    using E = MistralTranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::voxtralMiniLatest, u"voxtral-mini-latest"},
        {E::voxtralMini2602, u"voxtral-mini-2602"},
        {E::voxtralMiniTranscribeRealtime2602, u"voxtral-mini-transcribe-realtime-2602"},
        {E::custom, u"custom"},
    };
};
template<>
struct ModelDisplayTraits<MistralTranscriptionModelOption> {
    using E = MistralTranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::voxtralMiniLatest, u"Voxtral Mini (Latest Batch)", u"Recommended batch choice"},
        {E::voxtralMini2602, u"Voxtral Mini (Batch 26-02)", u"Pinned batch version"},
        {E::voxtralMiniTranscribeRealtime2602, u"Voxtral Mini (Realtime 26-02)",
         u"Lower latency \u2022 Best for realtime dictation"},
        {E::custom, u"Custom", u"Use a custom model ID"},
    };
};

template<>
struct EnumTraits<ElevenLabsTranscriptionModelOption> {
    using E = ElevenLabsTranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::scribeV1, u"scribe_v1"},
        {E::scribeV1Experimental, u"scribe_v1_experimental"},
        {E::scribeV2, u"scribe_v2"},
        {E::custom, u"custom"},
    };
};
template<>
struct ModelDisplayTraits<ElevenLabsTranscriptionModelOption> {
    using E = ElevenLabsTranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::scribeV1, u"Scribe v1", u"Stable"},
        {E::scribeV1Experimental, u"Scribe v1 Experimental", u"Try it out"},
        {E::scribeV2, u"Scribe v2", u"Recommended \u2022 Realtime support"},
        {E::custom, u"Custom", u"Use a custom model ID"},
    };
};

template<>
struct EnumTraits<DeepgramTranscriptionModelOption> {
    using E = DeepgramTranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {{E::nova3, u"nova-3"}, {E::nova2, u"nova-2"}, {E::custom, u"custom"}};
};
template<>
struct ModelDisplayTraits<DeepgramTranscriptionModelOption> {
    using E = DeepgramTranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::nova3, u"Nova-3", u"Recommended \u2022 Best accuracy"},
        {E::nova2, u"Nova-2", u"Legacy \u2022 Wide language support"},
        {E::custom, u"Custom", u"Use a custom model ID"},
    };
};

template<>
struct EnumTraits<AssemblyAITranscriptionModelOption> {
    using E = AssemblyAITranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {{E::best, u"best"}, {E::slam1, u"slam-1"}, {E::custom, u"custom"}};
};
template<>
struct ModelDisplayTraits<AssemblyAITranscriptionModelOption> {
    using E = AssemblyAITranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {
        {E::best, u"Universal-2", u"Recommended \u2022 Best accuracy"},
        {E::slam1, u"Slam-1", u"Specialized \u2022 Enhanced accuracy"},
        {E::custom, u"Custom", u"Use a custom model ID"},
    };
};

template<>
struct EnumTraits<AzureSpeechTranscriptionModelOption> {
    using E = AzureSpeechTranscriptionModelOption;
    static constexpr EnumEntry<E> entries[] = {{E::fast, u"fast"}};
};
template<>
struct ModelDisplayTraits<AzureSpeechTranscriptionModelOption> {
    using E = AzureSpeechTranscriptionModelOption;
    static constexpr ModelDisplayEntry<E> entries[] = {{E::fast, u"Fast Transcription", u"Up to 2 hr \u2022 300 MB"}};
};

} // namespace velka
