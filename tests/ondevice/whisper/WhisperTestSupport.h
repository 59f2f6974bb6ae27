#pragma once

#include "ondevice/whisper/WhisperTokenizer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace velka::whisper::test {

// Generates (once per test process and argument list) a tiny Whisper model folder with
// make_tiny_whisper.py and returns its path; the NumPy reference values are in <path>/reference.
inline QString tinyModel(const QStringList& args = {})
{
    static std::map<QStringList, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[args];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(VELKA_WHISPER_TEST_DIR "/make_tiny_whisper.py"), dir->path()} + args);
        const bool finished = python.waitForFinished(120000);
        if (!finished || python.exitCode() != 0) {
            ADD_FAILURE() << "make_tiny_whisper.py failed: " << python.readAllStandardError().toStdString();
        }
    }
    return dir->path();
}

inline std::vector<float> readF32(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> out(size_t(bytes.size()) / 4);
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tokenizer of the tiny model, read once per test process.
inline const WhisperTokenizer& tinyTokenizer()
{
    static const WhisperTokenizer tokenizer = WhisperTokenizer::fromJson(readBytes(tinyModel() + "/tokenizer.json"));
    return tokenizer;
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline float maxAbsDiff(const float* a, const float* b, size_t n)
{
    float m = 0;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

} // namespace velka::whisper::test
