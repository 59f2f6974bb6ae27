#pragma once

#include "audio/WavFile.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace velka {

// "yyyy-MM-dd'T'HH-mm-ss" of a UTC time (the stamp of recording and import names).
QString recordingTimestamp(const QDateTime& time);

// Creates the WAV file of a new recording in `directory`, named after `startedAt`
// ("2026-03-14T09-26-53Z.wav"). The name is the recording's id, and an id is never given again
// while anything of an earlier recording with it is kept: its audio (in any format), its
// transcript record, a History deletion's stash or an Inbox item naming it (in the data folder
// holding `directory`), or while this process may still know it. Names have one-second
// resolution, so the next free of "...Z-2.wav", "...Z-3.wav" is used then. The file is created
// exclusively so two recorders cannot share it.
//
// What the data folder names is read once per process, at the first call for a folder or from
// prepareRecordingFileNames(), and kept up to date by the calls that follow, so a large library
// does not slow a recording's start. Of what another process adds to the data folder later, the
// audio file and the transcript record are seen.
std::unique_ptr<WavWriter> createRecordingFile(const QString& directory, const QDateTime& startedAt, const WavFormat& format);

// Reads on a worker thread which ids the data folder holding `directory` names, so that the
// first recording does not wait for it. Called once at start, after the start-up recovery has
// put the folders in order; a recording started meanwhile waits for the reading to finish.
void prepareRecordingFileNames(const QString& directory);

} // namespace velka
