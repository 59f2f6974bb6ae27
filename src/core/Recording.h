#pragma once

// One entry of the History: an audio file of the Recordings folder with its transcript, or a
// transcript record whose audio file is gone.

#include "core/TranscriptRecord.h"
#include "core/TranscriptionMode.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace velka {

struct Recording {
    struct Transcript {
        QString text;
        std::optional<QString> cleanedText;
        std::optional<QString> rawText;
        QString engine;
        std::optional<TranscriptionMode> transcriptionMode;
        std::optional<LocalTranscriptionEngine> localEngine;
        std::optional<QString> modelId;
        std::optional<QString> languageCode;
        std::optional<QString> aiTransform;
        QDateTime updatedAt;
        std::optional<double> timeToFirstToken;
        std::optional<double> transcriptionDuration;

        friend bool operator==(const Transcript&, const Transcript&) = default;

        // The transcript part of a record; a mode or on-device engine that is not a known raw
        // value gives no value.
        static Transcript fromRecord(const TranscriptRecord& record);
    };

    QString id;          // the audio file's stem, or the record's recordingID without audio
    QDateTime createdAt;
    QString filename;    // the audio file's name with its extension
    std::optional<QUrl> audioURL;
    std::optional<double> duration; // seconds
    std::optional<Transcript> transcript;

    Recording() = default;
    // The entry of a record whose audio file is gone: named by the record's sourceFilename, or
    // "<recordingID>.wav" when it has none (or one that is not a plain file name).
    explicit Recording(const TranscriptRecord& record);

    friend bool operator==(const Recording&, const Recording&) = default;
};

} // namespace velka
