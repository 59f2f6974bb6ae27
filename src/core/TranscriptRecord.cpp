#include "core/TranscriptRecord.h"

#include "core/JsonFields.h"
#include "core/runtime/Json.h"

namespace velka {

using namespace jsonfields;

namespace {

namespace Key {
const QString recordingID = QStringLiteral("recordingID");
const QString createdAt = QStringLiteral("createdAt");
const QString updatedAt = QStringLiteral("updatedAt");
const QString sourceFilename = QStringLiteral("sourceFilename");
const QString audioDuration = QStringLiteral("audioDuration");
const QString engine = QStringLiteral("engine");
const QString transcriptionMode = QStringLiteral("transcriptionMode");
const QString localEngine = QStringLiteral("localEngine");
const QString modelId = QStringLiteral("modelId");
const QString languageCode = QStringLiteral("languageCode");
const QString text = QStringLiteral("text");
const QString cleanedText = QStringLiteral("cleanedText");
const QString rawText = QStringLiteral("rawText");
const QString aiTransform = QStringLiteral("aiTransform");
const QString timeToFirstToken = QStringLiteral("timeToFirstToken");
const QString transcriptionDuration = QStringLiteral("transcriptionDuration");
} // namespace Key

} // namespace

QJsonObject TranscriptRecord::toJson() const
{
    QJsonObject object;
    object.insert(Key::recordingID, recordingID);
    object.insert(Key::createdAt, json::formatDate(createdAt));
    object.insert(Key::updatedAt, json::formatDate(updatedAt));
    insertText(object, Key::sourceFilename, sourceFilename);
    insertNumber(object, Key::audioDuration, audioDuration);
    object.insert(Key::engine, engine);
    insertText(object, Key::transcriptionMode, transcriptionMode);
    insertText(object, Key::localEngine, localEngine);
    insertText(object, Key::modelId, modelId);
    insertText(object, Key::languageCode, languageCode);
    object.insert(Key::text, text);
    insertText(object, Key::cleanedText, cleanedText);
    insertText(object, Key::rawText, rawText);
    insertText(object, Key::aiTransform, aiTransform);
    insertNumber(object, Key::timeToFirstToken, timeToFirstToken);
    insertNumber(object, Key::transcriptionDuration, transcriptionDuration);
    return object;
}

std::optional<TranscriptRecord> TranscriptRecord::fromJson(const QJsonObject& object, QString* error)
{
    return decodeRecord(error, [&object] {
        TranscriptRecord record;
        record.recordingID = requiredString(object, Key::recordingID);
        record.createdAt = requiredDate(object, Key::createdAt);
        record.updatedAt = requiredDate(object, Key::updatedAt);
        record.sourceFilename = optionalString(object, Key::sourceFilename);
        record.audioDuration = optionalNumber(object, Key::audioDuration);
        record.engine = requiredString(object, Key::engine);
        record.transcriptionMode = optionalString(object, Key::transcriptionMode);
        record.localEngine = optionalString(object, Key::localEngine);
        record.modelId = optionalString(object, Key::modelId);
        record.languageCode = optionalString(object, Key::languageCode);
        record.text = requiredString(object, Key::text);
        record.cleanedText = optionalString(object, Key::cleanedText);
        record.rawText = optionalString(object, Key::rawText);
        record.aiTransform = optionalString(object, Key::aiTransform);
        record.timeToFirstToken = optionalNumber(object, Key::timeToFirstToken);
        record.transcriptionDuration = optionalNumber(object, Key::transcriptionDuration);
        return record;
    });
}

} // namespace velka
