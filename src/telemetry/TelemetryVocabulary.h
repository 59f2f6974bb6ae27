#pragma once

// The one vocabulary of span names, attribute keys and common attribute values shared by every
// area that opens spans. Use these constants rather than spelling the texts again.

#include <QString>

namespace velka {

// Span names: dotted lower-case words with the prefix "velka.".
namespace TelemetrySpanName {
inline const QString transcriptionPipeline = QStringLiteral("velka.transcription.pipeline");
inline const QString cloudRequest = QStringLiteral("velka.cloud.request");
inline const QString realtimeSession = QStringLiteral("velka.realtime.session");
inline const QString realtimeTranscription = QStringLiteral("velka.realtime.transcription");
inline const QString realtimeAudioSend = QStringLiteral("velka.realtime.audio_send");
inline const QString stackSession = QStringLiteral("velka.stack.session");
inline const QString stackSegment = QStringLiteral("velka.stack.segment");
inline const QString stackCommit = QStringLiteral("velka.stack.commit");
inline const QString textTransform = QStringLiteral("velka.text_transform");
inline const QString textTransformProvider = QStringLiteral("velka.text_transform.provider");
inline const QString textInsertion = QStringLiteral("velka.text_insertion");
inline const QString recordingRetention = QStringLiteral("velka.recording.retention");
} // namespace TelemetrySpanName

// Event names of the events recorded outside the span operations (AppTelemetry::recordEvent).
namespace TelemetryEventName {
// Audio dropped by a realtime buffer or a streaming recorder.
inline const QString audioBufferDrop = QStringLiteral("velka.audio.buffer_drop");
} // namespace TelemetryEventName

// Attribute keys. Kinds: (text), (int), (flag).
namespace TelemetryAttributeKey {
// Standard keys of common conventions.
inline const QString httpRequestMethod = QStringLiteral("http.request.method");           // text
inline const QString httpResponseStatusCode = QStringLiteral("http.response.status_code"); // int
inline const QString serverAddress = QStringLiteral("server.address");                    // text, host
inline const QString errorCategory = QStringLiteral("error.category");                    // text, redactor word
inline const QString errorType = QStringLiteral("error.type");                            // text, type name

inline const QString phase = QStringLiteral("velka.phase");                                         // text
inline const QString provider = QStringLiteral("velka.provider");                                   // text
inline const QString modelID = QStringLiteral("velka.model_id");                                    // text
inline const QString transcriptionMode = QStringLiteral("velka.transcription_mode");                // text
inline const QString localEngine = QStringLiteral("velka.local_engine");                            // text
inline const QString languageRequested = QStringLiteral("velka.language.requested");                // text
inline const QString languageDetected = QStringLiteral("velka.language.detected");                  // text
inline const QString vocabularyCount = QStringLiteral("velka.vocabulary.count");                    // int
inline const QString transcriptionDurationMs = QStringLiteral("velka.transcription.duration_ms");   // int
inline const QString textRawChars = QStringLiteral("velka.text.raw_chars");                         // int
inline const QString textCleanedChars = QStringLiteral("velka.text.cleaned_chars");                 // int
inline const QString textInputChars = QStringLiteral("velka.text.input_chars");                     // int
inline const QString textOutputChars = QStringLiteral("velka.text.output_chars");                   // int
inline const QString warningCount = QStringLiteral("velka.warning.count");                          // int
inline const QString transform = QStringLiteral("velka.transform");                                 // text
inline const QString destination = QStringLiteral("velka.destination");                             // text
inline const QString result = QStringLiteral("velka.result");                                       // text
inline const QString skipReason = QStringLiteral("velka.skip_reason");                              // text
inline const QString insertionMethodRequested = QStringLiteral("velka.insertion.method_requested"); // text
inline const QString recordingID = QStringLiteral("velka.recording_id");                            // text
inline const QString inboxItemID = QStringLiteral("velka.inbox_item_id");                           // text
inline const QString persisted = QStringLiteral("velka.persisted");                                 // flag
inline const QString stackEnabled = QStringLiteral("velka.stack.enabled");                          // flag
inline const QString stackSegmentCount = QStringLiteral("velka.stack.segment_count");               // int
inline const QString stackFailedCount = QStringLiteral("velka.stack.failed_count");                 // int
inline const QString stackSegmentID = QStringLiteral("velka.stack.segment_id");                     // text
inline const QString retryAttempt = QStringLiteral("velka.retry.attempt");                          // int
inline const QString retryMaxAttempts = QStringLiteral("velka.retry.max_attempts");                 // int
inline const QString retryCount = QStringLiteral("velka.retry.count");                              // int
inline const QString retryNextAttempt = QStringLiteral("velka.retry.next_attempt");                 // int
inline const QString retryDelayMs = QStringLiteral("velka.retry.delay_ms");                         // int
inline const QString cloudPolicy = QStringLiteral("velka.cloud.policy");                            // text
inline const QString audioBufferedBytes = QStringLiteral("velka.audio.buffered_bytes");             // int
inline const QString audioDroppedBytes = QStringLiteral("velka.audio.dropped_bytes");               // int
inline const QString audioChunkCount = QStringLiteral("velka.audio.chunk_count");                   // int
inline const QString source = QStringLiteral("velka.source");                                       // text
inline const QString failureStage = QStringLiteral("velka.failure_stage");                          // text
inline const QString fallbackEnabled = QStringLiteral("velka.fallback.enabled");                    // flag
inline const QString retentionKeepRecordings = QStringLiteral("velka.retention.keep_recordings");   // flag
inline const QString retentionKeepTranscripts = QStringLiteral("velka.retention.keep_transcripts"); // flag
inline const QString retentionAudioDeleted = QStringLiteral("velka.retention.audio_deleted");       // flag
inline const QString retentionHistoryRemoved = QStringLiteral("velka.retention.history_removed");   // flag
// On links only.
inline const QString linkType = QStringLiteral("velka.link.type"); // text
inline const QString jobID = QStringLiteral("velka.job_id");       // text
} // namespace TelemetryAttributeKey

// Values of "velka.phase".
namespace TelemetryPhase {
inline const QString transcription = QStringLiteral("transcription");
inline const QString cloud = QStringLiteral("cloud");
inline const QString realtime = QStringLiteral("realtime");
inline const QString stack = QStringLiteral("stack");
inline const QString transform = QStringLiteral("transform");
inline const QString insertion = QStringLiteral("insertion");
inline const QString retention = QStringLiteral("retention");
} // namespace TelemetryPhase

// Values of "velka.result" shared across areas; areas may pass further words of their own.
namespace TelemetryResult {
inline const QString insertedAccessibility = QStringLiteral("inserted_accessibility");
inline const QString insertedPaste = QStringLiteral("inserted_paste");
inline const QString skippedEmpty = QStringLiteral("skipped_empty");
inline const QString inserted = QStringLiteral("inserted");
inline const QString copiedToClipboard = QStringLiteral("copied_to_clipboard");
inline const QString savedToInbox = QStringLiteral("saved_to_inbox");
inline const QString noSpeech = QStringLiteral("no_speech");
inline const QString joinedExistingStack = QStringLiteral("joined_existing_stack");
inline const QString recordingTooShort = QStringLiteral("recording_too_short");
inline const QString captureMissing = QStringLiteral("capture_missing");
inline const QString cancelled = QStringLiteral("cancelled");
inline const QString recordingCancelled = QStringLiteral("recording_cancelled");
} // namespace TelemetryResult

// Values of "velka.skip_reason" shared across areas.
namespace TelemetrySkipReason {
inline const QString emptyText = QStringLiteral("empty_text");
inline const QString accessibilityNotAuthorized = QStringLiteral("accessibility_not_authorized");
inline const QString staleJob = QStringLiteral("stale_job");
inline const QString staleGeneration = QStringLiteral("stale_generation");
} // namespace TelemetrySkipReason

// Values of "velka.link.type".
namespace TelemetryLinkType {
inline const QString dictationSegment = QStringLiteral("dictation_segment");
} // namespace TelemetryLinkType

} // namespace velka
