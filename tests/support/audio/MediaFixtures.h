#pragma once

#include <QString>

namespace velka::test {

// Small media files made with FFmpeg's own encoders, for the import, padder and player tests.
struct MediaFixture {
    const char* container = "mp4";      // FFmpeg muxer name: "mp4", "matroska", "mp3", "ipod"
    bool video = false;                 // a tiny MPEG-4 video track
    const char* audioEncoder = nullptr; // "aac", "libmp3lame", "pcm_s16le", "mp2"; none for no audio
    double seconds = 1.0;
    int sampleRate = 44100;
    int channels = 1;
};

// Writes the file; returns an empty string on success or FFmpeg's complaint.
QString writeMediaFixture(const QString& path, const MediaFixture& fixture);

} // namespace velka::test
