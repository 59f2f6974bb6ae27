#include "core/Recording.h"

#include "core/AppPaths.h"

namespace velka {

Recording::Transcript Recording::Transcript::fromRecord(const TranscriptRecord& record)
{
    Transcript transcript;
    transcript.text = record.text;
    transcript.cleanedText = record.cleanedText;
    transcript.rawText = record.rawText;
    transcript.engine = record.engine;
    if (record.transcriptionMode) {
        transcript.transcriptionMode = enumFromRaw<TranscriptionMode>(*record.transcriptionMode);
    }
    if (record.localEngine) {
        transcript.localEngine = enumFromRaw<LocalTranscriptionEngine>(*record.localEngine);
    }
    transcript.modelId = record.modelId;
    transcript.languageCode = record.languageCode;
    transcript.aiTransform = record.aiTransform;
    transcript.updatedAt = record.updatedAt;
    transcript.timeToFirstToken = record.timeToFirstToken;
    transcript.transcriptionDuration = record.transcriptionDuration;
    return transcript;
}

Recording::Recording(const TranscriptRecord& record)
    : id(record.recordingID),
      createdAt(record.createdAt),
      filename(record.sourceFilename && isSafeFileNameComponent(*record.sourceFilename)
                   ? *record.sourceFilename
                   : record.recordingID + QStringLiteral(".wav")),
      duration(record.audioDuration),
      transcript(Transcript::fromRecord(record))
{
}

} // namespace velka
