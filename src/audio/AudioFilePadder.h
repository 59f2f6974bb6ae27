#pragma once

#include "core/runtime/Error.h"

#include <QString>

#include <optional>

namespace velka {

class AudioFilePadderError : public Error {
public:
    enum class Code { invalidAudioFormat, invalidMinimumDuration };
    static AudioFilePadderError invalidAudioFormat();
    static AudioFilePadderError invalidMinimumDuration();
    Code code() const { return m_code; }
    friend bool operator==(const AudioFilePadderError& a, const AudioFilePadderError& b) { return a.m_code == b.m_code; }

private:
    AudioFilePadderError(Code code, QString message);
    Code m_code;
};

// Makes a temporary copy of an audio file padded with silence to a minimum length; files that
// are long enough are left alone. The copy ("velka-pad-<UUID>.<ext>") lives in a private
// temporary folder, readable only by the user, and belongs to the caller, who removes it.
// WAV inputs keep their exact format; other formats are decoded and the copy is a WAV file.
namespace AudioFilePadder {

// None when the input is already long enough. A failure removes any partly written copy.
std::optional<QString> padToMinimumDurationIfNeeded(const QString& inputPath, double minDuration);

// The per-user folder for temporary copies of the user's audio (created 0700 when missing).
QString privateTemporaryDirectory();

} // namespace AudioFilePadder

} // namespace velka
