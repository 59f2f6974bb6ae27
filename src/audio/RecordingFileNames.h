#pragma once

#include "audio/WavFile.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace velka {

// "yyyy-MM-dd'T'HH-mm-ss" of a UTC time (the stamp of recording and import names).
QString recordingTimestamp(const QDateTime& time);

// Creates the WAV file of a new recording in `directory`, named after `startedAt`
// ("2026-03-14T09-26-53Z.wav"). Names have one-second resolution, so when that name is taken the
// next free of "...Z-2.wav", "...Z-3.wav" is used: an existing recording is never overwritten,
// and the file is created exclusively so two recorders cannot share it.
std::unique_ptr<WavWriter> createRecordingFile(const QString& directory, const QDateTime& startedAt, const WavFormat& format);

} // namespace velka
