#include "core/TranscriptRecord.h"

#include "core/runtime/Json.h"

#include <cmath>

namespace velka {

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

struct DecodeFailure {
    QString reason;
};

bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        throw DecodeFailure{QStringLiteral("missing key \"%1\"").arg(key)};
    }
    if (!value.isString()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a string").arg(key)};
    }
    return value.toString();
}

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    const auto date = json::parseDate(requiredString(object, key));
    if (!date) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a whole-second ISO-8601 date").arg(key)};
    }
    return *date;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a string").arg(key)};
    }
    return value.toString();
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        return std::nullopt;
    }
    if (!value.isDouble()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a number").arg(key)};
    }
    return value.toDouble();
}

void insertText(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertNumber(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value && std::isfinite(*value)) {
        object.insert(key, *value);
    }
}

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
    try {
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
    } catch (const DecodeFailure& failure) {
        if (error) {
            *error = failure.reason;
        }
        return std::nullopt;
    }
}

} // namespace velka
