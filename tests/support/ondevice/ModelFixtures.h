#pragma once

// Model folders and an application folder for the on-device model tests.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace velka::test {

// VELKA_APP_SUPPORT_DIR points at a fresh temporary folder while this lives.
class ScopedAppSupportDir {
public:
    ScopedAppSupportDir();
    ~ScopedAppSupportDir();
    QString path() const { return m_dir.path(); }
    QString modelsPath() const { return m_dir.path() + QStringLiteral("/Models"); }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previous;
};

// A tiny Whisper model folder from make_tiny_whisper.py (generated once per process and argument
// list); the reference recording is <folder>/reference/audio.wav.
QString tinyWhisperFolder(const QString& arguments = {});

// A tiny Parakeet model folder from make_tiny_parakeet.py (generated once per process); the
// reference recording is <folder>/reference/audio.wav.
QString tinyParakeetFolder();

// A safetensors file holding one F32 tensor "w" of `count` values.
QByteArray safetensorsBytes(int count = 4);
// Writes `bytes` to `path`, creating its folder.
void writeFile(const QString& path, const QByteArray& bytes);
// The four JSON files and `model.safetensors` of a (not loadable) Whisper folder that passes the
// presence test.
void writeWhisperFolder(const QString& folder);
// config.json and model.safetensors of the tiny Parakeet model: a complete, loadable folder.
void writeParakeetFolder(const QString& folder);

} // namespace velka::test
