#pragma once

// Builds the History list from the disk: one Recording per audio file of the Recordings folder,
// plus one per transcript record whose audio file no longer exists, newest first. Keeps no
// state apart from the installed duration provider; every load reads the folders afresh.

#include "core/AudioDurationProvider.h"
#include "core/Recording.h"
#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velka {

// The Recordings folder could not be listed.
class RecordingLibraryError : public Error {
public:
    explicit RecordingLibraryError(QString message);
};

namespace RecordingLibrary {

// Every recording, newest first; entries made at the same time keep the listing order (audio
// files by name, then transcript-only entries). Only a Recordings folder that cannot be
// obtained or listed fails the load (AppPathsError, RecordingLibraryError); `cancel` is checked
// between files (CancelledError). Files are read on a worker thread; the coroutine resumes on
// the calling thread, where the AudioDurationProvider is asked.
QCoro::Task<QList<Recording>> loadRecordings(CancelToken cancel = CancelToken::none());

// The entry of one audio file, or no value when the URL is not an audio file of the library
// (another extension, or not a regular file). Never throws. createdAt is the file's birth
// time, else its modification time, else the time in its name, else now.
QCoro::Task<std::optional<Recording>> makeRecording(QUrl url);

// "wav", "m4a", "mp3", "aiff", "aif" and "caf", in any case.
bool isAudioFile(const QUrl& url);

// The UTC time at the start of a recording file's name: "2025-03-01T14-05-09Z.wav",
// "2025-03-01T14-05-09Z-2.wav", "2025-03-01T14-05-09Z_import_Meeting.mp3" and
// "2025-03-01T14-05-09.m4a" all give 2025-03-01 14:05:09 UTC. No value for a name without a
// valid time stamp.
std::optional<QDateTime> createdAtFromFilename(const QUrl& url);
// The "yyyy-MM-ddTHH-mm-ss" prefix of `text`, or no value.
std::optional<QString> normalizedTimestampPrefix(const QString& text);

// Seconds of audio: from the WAV header when the file is a WAV file, else from the installed
// AudioDurationProvider; no value when neither can tell (or the answer is not finite).
QCoro::Task<std::optional<double>> duration(QUrl url);

// The provider for files the WAV header reader cannot measure; nullptr removes it.
void setDurationProvider(std::shared_ptr<AudioDurationProvider> provider);

} // namespace RecordingLibrary

} // namespace velka
