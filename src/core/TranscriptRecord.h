#pragma once

// The transcript record: the text of one recording's transcription and its provenance, kept as
// "<recording stem>.json" in the Transcripts folder. The record outlives the audio, so the
// History can still list a dictation whose audio file is gone.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velka {

struct TranscriptRecord {
    QString recordingID;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> sourceFilename;
    std::optional<double> audioDuration;
    QString engine;
    std::optional<QString> transcriptionMode;
    std::optional<QString> localEngine;
    std::optional<QString> modelId;
    std::optional<QString> languageCode;
    QString text;
    std::optional<QString> cleanedText;
    std::optional<QString> rawText;
    std::optional<QString> aiTransform;
    std::optional<double> timeToFirstToken;
    std::optional<double> transcriptionDuration;

    friend bool operator==(const TranscriptRecord&, const TranscriptRecord&) = default;

    // The file form: dates as whole-second ISO-8601 UTC texts, optionals without a value left
    // out. An optional number that is NaN or infinite is left out too, so one bad timing never
    // costs the user the whole record.
    QJsonObject toJson() const;
    // Decodes the file form. Unknown keys are ignored; absent and null optionals give no value.
    // A missing required key, a value of the wrong type or a date that is not whole-second
    // ISO-8601 gives no value and a reason in `error` that quotes no content.
    static std::optional<TranscriptRecord> fromJson(const QJsonObject& object, QString* error = nullptr);
};

} // namespace velka
