// Small operations the dictation, History, realtime and Settings parts call on the model.

#include "app/AppModel.h"

#include "app/HistoryRestore.h"
#include "telemetry/AppTelemetry.h"



namespace velka {

void AppModel::removeRecordings(QList<Recording>& recordings, const QString& id)
{
    recordings.removeIf([&id](const Recording& recording) { return recording.id == id; });
}

void AppModel::restoreStashedItem(const QString& stashPath, const QString& destination)
{
    // One implementation for the History's undo: it checks, then moves without ever replacing
    // a file that appeared at the destination in between.
    restoreStashedHistoryItem(stashPath, destination);
}

QString AppModel::insertionAppDisplayName(const QString& bundleIdentifier) const
{
    if (m_services.applicationName) {
        if (const std::optional<QString> name = m_services.applicationName(bundleIdentifier); name && !name->isEmpty()) {
            return *name;
        }
    }
    return bundleIdentifier;
}

std::pair<QString, AITextTransform> AppModel::skipAITransform(const QString& text, TelemetrySpan* span, const QString& reason)
{
    if (span) {
        TelemetryAttributes attributes;
        attributes.insert(QStringLiteral("velka.skip_reason"), TelemetryAttributeValue(reason));
        span->addAttributes(attributes);
    }
    return {text, AITextTransform::none};
}

TextTransformRequest AppModel::makeTextTransformRequest(const QString& inputText, const StackSnapshotView& snapshot)
{
    TextTransformRequest request;
    request.inputText = inputText;
    request.transform = snapshot.aiTransform;
    request.customInstruction = snapshot.aiCustomInstruction;
    request.languageCode = snapshot.languageCode;
    request.sourceAppBundleIdentifier = snapshot.sourceAppBundleIdentifier;
    request.sourceAppName = snapshot.sourceAppName;
    request.destination = snapshot.destination == RecordingDestination::inbox ? TextTransformDestination::inbox
                                                                              : TextTransformDestination::insert;
    request.vocabulary = snapshot.vocabulary;
    return request;
}

QString AppModel::telemetryProviderName(const QString& label)
{
    const QString lower = label.toLower();
    if (lower == QStringLiteral("elevenlabs") || lower == QStringLiteral("eleven labs")) {
        return QStringLiteral("elevenlabs");
    }
    if (lower == QStringLiteral("azurespeech") || lower == QStringLiteral("azure speech")
        || lower == QStringLiteral("azure_speech")) {
        return QStringLiteral("azure_speech");
    }
    return lower;
}

} // namespace velka
