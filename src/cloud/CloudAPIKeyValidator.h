#pragma once

// Checks that a saved provider key works: reads it from the keychain, runs the offline
// preflight, sends one cheap authenticated GET through the request runner (validation preset,
// 12 s per attempt) and turns the answer into a plain return (the key works) or a
// CloudAPIKeyValidationError whose message is shown as is. Keychain errors, transport errors and
// cancellation pass through unchanged.

#include "cloud/CloudProviderEndpoints.h"
#include "cloud/CloudRequest.h"
#include "core/KeychainStore.h"
#include "core/TranscriptionMode.h"
#include "core/runtime/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

class CloudAPIKeyValidationError : public Error {
public:
    enum class Code { missingKey, missingRegion, invalidKey, invalidRegion, invalidModel, requestFailed };

    CloudAPIKeyValidationError(Code code, QString message);
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

class CloudAPIKeyValidator {
public:
    // `session` and `keychain` must outlive the validator's calls.
    CloudAPIKeyValidator(CloudSession& session, KeychainStore& keychain,
                         CloudProviderEndpoints endpoints = CloudProviderEndpoints());

    QCoro::Task<void> validateOpenAI(QString modelId, CancelToken cancel = CancelToken::none());
    QCoro::Task<void> validateGroq(QString modelId, CancelToken cancel = CancelToken::none());
    QCoro::Task<void> validateMistral(QString modelId, CancelToken cancel = CancelToken::none());
    QCoro::Task<void> validateElevenLabs(CancelToken cancel = CancelToken::none());
    QCoro::Task<void> validateAzureSpeech(QString region, std::optional<QString> customEndpoint,
                                          CancelToken cancel = CancelToken::none());

    // The locales address of an Azure Speech base address; invalid when it does not parse.
    static QUrl azureSpeechLocalesURL(const QString& baseURL);
    // The host of an Azure address could not be found (unknown region or endpoint host).
    static bool isAzureRegionResolutionError(const std::exception_ptr& error);

    static constexpr std::chrono::milliseconds kTimeout{12000};

private:
    using Decoder = std::function<std::optional<QString>(const QByteArray&)>;
    struct Provider {
        TranscriptionMode mode;
        QString account;
        QUrl url;
        QByteArray keyHeader;
        bool bearer;
        Decoder decoder;
    };
    QCoro::Task<void> validateProvider(Provider provider, CancelToken cancel);
    // Reads the key, runs the preflight; returns the key as it goes into the header.
    QByteArray preparedKey(TranscriptionMode mode, const QString& account, const QString& azureRegion,
                           const QString& azureEndpoint);

    CloudSession& m_session;
    KeychainStore& m_keychain;
    CloudProviderEndpoints m_endpoints;
};

} // namespace velka
