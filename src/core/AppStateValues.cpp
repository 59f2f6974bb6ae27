#include "core/AppStateValues.h"

namespace velka {

namespace {

QString baseSubtitle(RecommendedSetup setup)
{
    switch (setup) {
    case RecommendedSetup::qualityFirst:
        return QStringLiteral("OpenAI GPT-4o Transcribe");
    case RecommendedSetup::speedFirstCloud:
        return QStringLiteral("Azure Speech Fast Transcription");
    case RecommendedSetup::localInstant:
        return QStringLiteral("Parakeet v3 (on-device)");
    }
    return {};
}

std::optional<CloudProviderReadiness> readiness(RecommendedSetup setup, const RecommendedSetupContext& context)
{
    if (!isCloudPreset(setup) || !context.providerReadiness) {
        return std::nullopt;
    }
    return context.providerReadiness(presetMode(setup));
}

} // namespace

QString title(RecommendedSetup setup)
{
    switch (setup) {
    case RecommendedSetup::qualityFirst:
        return QStringLiteral("Quality First");
    case RecommendedSetup::speedFirstCloud:
        return QStringLiteral("Speed First (Cloud)");
    case RecommendedSetup::localInstant:
        return QStringLiteral("Local Instant");
    }
    return {};
}

TranscriptionMode presetMode(RecommendedSetup setup)
{
    switch (setup) {
    case RecommendedSetup::qualityFirst:
        return TranscriptionMode::openAI;
    case RecommendedSetup::speedFirstCloud:
        return TranscriptionMode::azureSpeech;
    case RecommendedSetup::localInstant:
        return TranscriptionMode::local;
    }
    return TranscriptionMode::local;
}

bool isCloudPreset(RecommendedSetup setup)
{
    return setup != RecommendedSetup::localInstant;
}

bool isDisabled(RecommendedSetup setup, const RecommendedSetupContext& context)
{
    if (context.isRecording) {
        return true;
    }
    return isCloudPreset(setup) && context.localOnlyMode;
}

QString subtitle(RecommendedSetup setup, const RecommendedSetupContext& context)
{
    const QString base = baseSubtitle(setup);
    if (isCloudPreset(setup) && !isDisabled(setup, context)) {
        if (const auto provider = readiness(setup, context); provider && provider->configurationHint) {
            return base + QStringLiteral(" (") + *provider->configurationHint + QStringLiteral(")");
        }
    }
    return base;
}

std::optional<QString> helpText(RecommendedSetup setup, const RecommendedSetupContext& context)
{
    if (context.isRecording) {
        return QStringLiteral("Disabled while recording.");
    }
    if (setup == RecommendedSetup::localInstant) {
        return std::nullopt;
    }
    if (context.localOnlyMode) {
        return QStringLiteral("Cloud presets disabled while Local-only mode is enabled.");
    }
    if (const auto provider = readiness(setup, context); provider && provider->configurationHint) {
        return provider->displayName + QStringLiteral(" not configured: ") + *provider->configurationHint
            + QString::fromUtf16(u" in Preferences \u2192 Models.");
    }
    return std::nullopt;
}

} // namespace velka
