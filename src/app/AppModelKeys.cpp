// Provider keys: whether one is stored, saving and deleting it, and checking it against the
// provider with stale results dropped.

#include "app/AppModel.h"

#include "cloud/CloudAPIKeyValidator.h"
#include "cloud/CloudProviderRegistry.h"
#include "cloud/ModelIdResolver.h"

namespace velka {

namespace {
QString trimmed(const QString& text) { return text.trimmed(); }
} // namespace

APIKeyState AppModel::apiKeyState(TranscriptionMode mode) const
{
    return m_apiKeyStates.value(mode, APIKeyState::empty());
}

bool AppModel::hasAPIKey(TranscriptionMode mode) const
{
    if (mode == TranscriptionMode::local || !CloudProviderRegistry::requiresAPIKey(mode)) {
        return true;
    }
    return apiKeyState(mode).hasKey;
}

void AppModel::setAPIKeyState(TranscriptionMode mode, bool hasKey, std::optional<APIKeyValidationState> validation)
{
    const APIKeyState current = apiKeyState(mode);
    APIKeyState next;
    next.hasKey = hasKey;
    next.validation = validation ? *validation : (hasKey ? current.validation : APIKeyValidationState::idle());
    APIKeyStates states = m_apiKeyStates;
    states.insert(mode, next);
    setApiKeyStates(states);
}

void AppModel::setAPIKeyValidation(TranscriptionMode mode, const APIKeyValidationState& validation)
{
    APIKeyStates states = m_apiKeyStates;
    APIKeyState entry = apiKeyState(mode);
    entry.validation = validation;
    states.insert(mode, entry);
    setApiKeyStates(states);
}

void AppModel::resetValidationDeferred(TranscriptionMode mode)
{
    runDeferred([mode](AppModel& model) { model.setAPIKeyValidation(mode, APIKeyValidationState::idle()); });
}

void AppModel::cancelValidation(TranscriptionMode mode)
{
    auto it = m_validationTasks.find(mode);
    if (it != m_validationTasks.end()) {
        // Remove first: cancelling resumes the check at once, and it must find itself gone.
        std::unique_ptr<TaskSlot> slot = std::move(it->second);
        m_validationTasks.erase(it);
        slot->cancel();
    }
}

bool AppModel::isValidatingAPIKey(TranscriptionMode mode) const
{
    auto it = m_validationTasks.find(mode);
    return it != m_validationTasks.end() && it->second->isRunning();
}

void AppModel::refreshAPIKeyStatus(TranscriptionMode mode)
{
    const std::optional<APIKeyStore> store = CloudProviderRegistry::apiKeyStore(mode);
    if (!store) {
        return;
    }
    std::optional<QString> key;
    bool failed = false;
    try {
        if (!m_services.keychain) {
            failed = true;
        } else {
            key = m_services.keychain->readPassword(*store);
        }
    } catch (const Error& error) {
        qCWarning(lcAppModel).noquote() << "[Keys] could not read the key of" << rawValue(mode) << ":" << error.message();
        failed = true;
    }
    if (failed || !key || trimmed(*key).isEmpty()) {
        cancelValidation(mode);
        setAPIKeyState(mode, false, std::nullopt);
        return;
    }
    setAPIKeyState(mode, true, std::nullopt);
}

void AppModel::refreshAPIKeyStatuses()
{
    for (const CloudProviderDescriptor& descriptor : CloudProviderRegistry::providers()) {
        refreshAPIKeyStatus(descriptor.mode);
    }
}

void AppModel::saveAPIKey(TranscriptionMode mode, const QString& apiKey)
{
    const QString key = trimmed(apiKey);
    if (key.isEmpty()) {
        return;
    }
    const std::optional<APIKeyStore> store = CloudProviderRegistry::apiKeyStore(mode);
    if (!store) {
        return;
    }
    if (!m_services.keychain) {
        throw KeychainError::unexpectedStatus(KeychainStatus::notAvailable);
    }
    m_services.keychain->upsertPassword(key, *store);
    refreshAPIKeyStatus(mode);
    setAPIKeyValidation(mode, APIKeyValidationState::idle());
}

void AppModel::deleteAPIKey(TranscriptionMode mode)
{
    cancelValidation(mode);
    const std::optional<APIKeyStore> store = CloudProviderRegistry::apiKeyStore(mode);
    if (!store) {
        return;
    }
    if (m_services.keychain) {
        try {
            m_services.keychain->deletePassword(*store);
        } catch (const Error& error) {
            qCWarning(lcAppModel).noquote() << "[Keys] could not delete the key of" << rawValue(mode) << ":" << error.message();
        }
    }
    refreshAPIKeyStatus(mode);
    setAPIKeyValidation(mode, APIKeyValidationState::idle());
}

AppModel::ValidationSnapshot AppModel::currentValidationSnapshot(TranscriptionMode mode) const
{
    switch (mode) {
    case TranscriptionMode::openAI:
    case TranscriptionMode::groq:
    case TranscriptionMode::mistral:
    case TranscriptionMode::deepgram:
    case TranscriptionMode::assemblyAI:
        return {ValidationSnapshotKind::modelId,
                ModelIdResolver::resolvedCloudModelId(mode, cloudModelSelections(), ModelIdResolver::CloudModelRoute::batch),
                {}};
    case TranscriptionMode::azureSpeech:
        return {ValidationSnapshotKind::azureSpeech, trimmed(m_azureSpeechRegion), trimmed(m_azureSpeechEndpoint)};
    case TranscriptionMode::local:
    case TranscriptionMode::velka:
    case TranscriptionMode::elevenLabs:
        break;
    }
    return {};
}

void AppModel::runAPIKeyValidation(TranscriptionMode mode, ValidationSnapshot snapshot, Check check)
{
    cancelValidation(mode);
    if (!hasAPIKey(mode)) {
        setAPIKeyValidation(mode, APIKeyValidationState::invalid(QStringLiteral("No API key saved.")));
        return;
    }
    setAPIKeyValidation(mode, APIKeyValidationState::validating());
    auto slot = std::make_unique<TaskSlot>();
    TaskSlot* raw = slot.get();
    m_validationTasks[mode] = std::move(slot);
    raw->start([this, mode, snapshot, check](CancelToken token) {
        return validationJob(mode, snapshot, check, token);
    });
}

QCoro::Task<void> AppModel::validationJob(TranscriptionMode mode, ValidationSnapshot snapshot, Check check, CancelToken token)
{
    QPointer<AppModel> self(this);
    std::optional<APIKeyValidationState> result;
    try {
        QCoro::Task<void> running = check(token);
        co_await std::move(running);
        result = APIKeyValidationState::valid(QDateTime());
    } catch (const CancelledError&) {
        co_return;
    } catch (const Error& error) {
        result = APIKeyValidationState::invalid(error.message());
    } catch (const std::exception& error) {
        result = APIKeyValidationState::invalid(QString::fromUtf8(error.what()));
    }
    // A cancelled check (a newer one, a deletion, a region change) changes nothing, nor does a
    // check whose settings changed while it ran.
    if (token.isCancelled() || !self) {
        co_return;
    }
    if (self->currentValidationSnapshot(mode) != snapshot) {
        co_return;
    }
    if (result->kind == APIKeyValidationState::Kind::valid) {
        result->checkedAt = self->clock().now();
    }
    self->setAPIKeyValidation(mode, *result);
}

void AppModel::validateOpenAIAPIKey()
{
    const QString modelId = rawValue(m_openAIModel);
    auto validator = m_services.keyValidator;
    runAPIKeyValidation(TranscriptionMode::openAI, {ValidationSnapshotKind::modelId, modelId, {}},
                        [validator, modelId](CancelToken token) -> QCoro::Task<void> {
                            if (!validator) {
                                throw Error(QStringLiteral("Key checks are not available."));
                            }
                            co_await validator->validateOpenAI(modelId, token);
                        });
}

void AppModel::validateGroqAPIKey()
{
    const QString modelId = ModelIdResolver::resolvedCloudModelId(TranscriptionMode::groq, cloudModelSelections(),
                                                                  ModelIdResolver::CloudModelRoute::batch);
    auto validator = m_services.keyValidator;
    runAPIKeyValidation(TranscriptionMode::groq, {ValidationSnapshotKind::modelId, modelId, {}},
                        [validator, modelId](CancelToken token) -> QCoro::Task<void> {
                            if (!validator) {
                                throw Error(QStringLiteral("Key checks are not available."));
                            }
                            co_await validator->validateGroq(modelId, token);
                        });
}

void AppModel::validateMistralAPIKey()
{
    QString modelId = ModelIdResolver::resolvedSelectedMistralModelId(cloudModelSelections());
    // The realtime-only model cannot answer a batch request; the check asks for its batch twin.
    if (modelId == QStringLiteral("voxtral-mini-transcribe-realtime-2602")) {
        modelId = QStringLiteral("voxtral-mini-latest");
    }
    auto validator = m_services.keyValidator;
    runAPIKeyValidation(TranscriptionMode::mistral, {ValidationSnapshotKind::modelId, modelId, {}},
                        [validator, modelId](CancelToken token) -> QCoro::Task<void> {
                            if (!validator) {
                                throw Error(QStringLiteral("Key checks are not available."));
                            }
                            co_await validator->validateMistral(modelId, token);
                        });
}

void AppModel::validateElevenLabsAPIKey()
{
    auto validator = m_services.keyValidator;
    runAPIKeyValidation(TranscriptionMode::elevenLabs, {}, [validator](CancelToken token) -> QCoro::Task<void> {
        if (!validator) {
            throw Error(QStringLiteral("Key checks are not available."));
        }
        co_await validator->validateElevenLabs(token);
    });
}

void AppModel::validateAzureSpeechAPIKey()
{
    const QString region = trimmed(m_azureSpeechRegion);
    const QString endpoint = trimmed(m_azureSpeechEndpoint);
    if (region.isEmpty() && endpoint.isEmpty()) {
        cancelValidation(TranscriptionMode::azureSpeech);
        setAPIKeyValidation(TranscriptionMode::azureSpeech,
                            APIKeyValidationState::invalid(
                                QStringLiteral("Azure Speech region is not set. Add it in Preferences → Models.")));
        return;
    }
    auto validator = m_services.keyValidator;
    runAPIKeyValidation(TranscriptionMode::azureSpeech, {ValidationSnapshotKind::azureSpeech, region, endpoint},
                        [validator, region, endpoint](CancelToken token) -> QCoro::Task<void> {
                            if (!validator) {
                                throw Error(QStringLiteral("Key checks are not available."));
                            }
                            std::optional<QString> custom;
                            if (!endpoint.isEmpty()) {
                                custom = endpoint;
                            }
                            co_await validator->validateAzureSpeech(region, custom, token);
                        });
}

std::function<void()> AppModel::apiKeyValidationAction(TranscriptionMode mode)
{
    QPointer<AppModel> self(this);
    auto wrap = [self](void (AppModel::*operation)()) -> std::function<void()> {
        return [self, operation] {
            if (self) {
                (self.data()->*operation)();
            }
        };
    };
    switch (mode) {
    case TranscriptionMode::openAI:
        return wrap(&AppModel::validateOpenAIAPIKey);
    case TranscriptionMode::groq:
        return wrap(&AppModel::validateGroqAPIKey);
    case TranscriptionMode::mistral:
        return wrap(&AppModel::validateMistralAPIKey);
    case TranscriptionMode::elevenLabs:
        return wrap(&AppModel::validateElevenLabsAPIKey);
    case TranscriptionMode::azureSpeech:
        return wrap(&AppModel::validateAzureSpeechAPIKey);
    default:
        return {};
    }
}

} // namespace velka
