#pragma once

// Tiny model folders made by our Python generators, and the raw files (NumPy reference values,
// configuration) the model tests read from them. Header-only, so the Whisper and Parakeet test
// programs can use it without linking the model catalog.

#include "support/HelperProcess.h"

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
// its first argument, and returns the folders, in the order of `argumentLists`. Generators not
// run before in this process run side by side.
inline std::vector<QString> generatedModelFolders(const QString& script, const std::vector<QStringList>& argumentLists)
{
    static std::map<QStringList, std::unique_ptr<QTemporaryDir>> folders;
    std::vector<std::unique_ptr<QProcess>> running;
    std::vector<QStringList> keys;
    for (const QStringList& arguments : argumentLists) {
        const QStringList key = QStringList{script} + arguments;
        auto& dir = folders[key];
        if (dir)
            continue;
        dir = std::make_unique<QTemporaryDir>();
        running.push_back(std::make_unique<QProcess>());
        startHelper(*running.back(), QStringLiteral("/usr/bin/python3"), QStringList{script, dir->path()} + arguments);
        keys.push_back(key);
    }
    // However long they take on a loaded machine (ctest's timeout bounds the test).
    for (size_t i = 0; i < running.size(); ++i) {
        const QString failure = waitForExit({*running[i], keys[i].join(' ')});
        if (!failure.isEmpty()) {
            ADD_FAILURE() << failure.toStdString();
        }
    }
    std::vector<QString> paths;
    for (const QStringList& arguments : argumentLists)
        paths.push_back(folders[QStringList{script} + arguments]->path());
    return paths;
}

inline QString generatedModelFolder(const QString& script, const QStringList& arguments = {})
{
    return generatedModelFolders(script, {arguments}).front();
}

// Keeps the values of a first run and checks that every later run has exactly their bits (runs
// of one computation at other thread counts).
class SameBitsAsFirstRun {
public:
    void check(std::vector<float> run)
    {
        if (m_first.empty()) {
            m_first = std::move(run);
            return;
        }
        ASSERT_EQ(run.size(), m_first.size());
        EXPECT_EQ(std::memcmp(run.data(), m_first.data(), run.size() * sizeof(float)), 0)
            << "the results differ from the first run";
    }

private:
    std::vector<float> m_first;
};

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
