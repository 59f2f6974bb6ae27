#pragma once

// What this system fixes about the OpenAI API: the paths, timeouts and presets its three callers
// use (batch transcription, key check, AI transform) and where the key lives. Requests go to
// CloudProviderEndpoints::openAI with "Authorization: Bearer <key>" through the request runner;
// an error reply may carry {"error": {"message": text}}.

#include "core/KeychainStore.h"

#include <QString>

#include <chrono>

namespace velka::OpenAIAPI {

inline QString keychainAccount() { return QStringLiteral("openai.apiKey"); }
inline APIKeyStore keyStore() { return {KeychainStore::appService(), keychainAccount()}; }

inline QString transcriptionPath() { return QStringLiteral("/v1/audio/transcriptions"); }
// Followed by the model id as one path segment.
inline QString modelsPath() { return QStringLiteral("/v1/models/"); }
inline QString responsesPath() { return QStringLiteral("/v1/responses"); }

inline constexpr std::chrono::milliseconds transcriptionTimeout{180000};
inline constexpr std::chrono::milliseconds keyCheckTimeout{12000};
inline constexpr std::chrono::milliseconds transformTimeout{45000};

} // namespace velka::OpenAIAPI
