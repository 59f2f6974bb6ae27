#pragma once

// The on-device engine choice and the models each engine offers. Raw values are what the settings
// store and what the engines receive as model identifiers; construction from text is an exact,
// case-sensitive match (velka::enumFromRaw<E>(text)).

#include "core/runtime/RawEnum.h"

#include <QString>

#include <array>

namespace velka {

enum class LocalTranscriptionEngine { whisperKit, parakeet };

template<>
struct EnumTraits<LocalTranscriptionEngine> {
    static constexpr EnumEntry<LocalTranscriptionEngine> entries[] = {
        {LocalTranscriptionEngine::whisperKit, u"whisperKit"},
        {LocalTranscriptionEngine::parakeet, u"parakeet"},
    };
};

// The engine's own name: "WhisperKit" or "Parakeet".
QString engineDisplayName(LocalTranscriptionEngine engine);

// The title the user sees for the on-device Whisper engine wherever it is named (labels, the
// quick switcher's row, the "Switched to" notice); the stored raw value stays "whisperKit".
inline constexpr char16_t kWhisperEngineTitle[] = u"Whisper";
// "Whisper" or "Parakeet".
QString engineTitle(LocalTranscriptionEngine engine);

enum class WhisperModelOption {
    tiny,
    base,
    small,
    medium,
    largeV3,
    largeV3Turbo,
    distilLargeV3,
    distilLargeV3Turbo,
    hviskeV3Conversation,
};

template<>
struct EnumTraits<WhisperModelOption> {
    using E = WhisperModelOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::tiny, u"tiny"},
        {E::base, u"base"},
        {E::small, u"small"},
        {E::medium, u"medium"},
        {E::largeV3, u"large-v3"},
        {E::largeV3Turbo, u"large-v3-turbo"},
        {E::distilLargeV3, u"distil-large-v3"},
        {E::distilLargeV3Turbo, u"distil-large-v3-turbo"},
        {E::hviskeV3Conversation, u"hviske-v3-conversation"},
    };
};

// The models offered for download and use: all of them, in picker order.
inline auto availableWhisperModels() { return allCases<WhisperModelOption>(); }

QString displayName(WhisperModelOption option);
QString footnote(WhisperModelOption option);

enum class ParakeetModelOption { v3, v2 };

template<>
struct EnumTraits<ParakeetModelOption> {
    static constexpr EnumEntry<ParakeetModelOption> entries[] = {
        {ParakeetModelOption::v3, u"v3"},
        {ParakeetModelOption::v2, u"v2"},
    };
};

QString displayName(ParakeetModelOption option);
QString footnote(ParakeetModelOption option);

} // namespace velka
