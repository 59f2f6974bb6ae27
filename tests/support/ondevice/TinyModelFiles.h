#pragma once

// Tiny model folders made by our Python generators, and the raw files (NumPy reference values,
// configuration) the model tests read from them. Header-only, so the Whisper and Parakeet test
// programs can use it without linking the model catalog.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace velka::test {

// Runs the generator `script` once per test process and argument list, with a fresh folder as
// its first argument, and returns that folder.
inline QString generatedModelFolder(const QString& script, const QStringList& arguments = {})
{
    static std::map<QStringList, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[QStringList{script} + arguments];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), QStringList{script, dir->path()} + arguments);
        const bool finished = python.waitForFinished(120000);
        if (!finished || python.exitCode() != 0) {
            ADD_FAILURE() << script.toStdString() << " failed: " << python.readAllStandardError().toStdString();
        }
    }
    return dir->path();
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Little-endian float32 values; a missing or empty file is a test failure (a reference the
// generator did not write).
inline std::vector<float> readF32(const QString& path)
{
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty()) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
    }
    std::vector<float> out(size_t(bytes.size()) / 4);
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

inline float maxAbsDiff(const float* a, const float* b, size_t n)
{
    float m = 0;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// Infinite when the sizes differ.
inline float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() ? maxAbsDiff(a.data(), b.data(), a.size()) : INFINITY;
}

} // namespace velka::test
