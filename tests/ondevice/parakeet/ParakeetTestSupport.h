#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

namespace velka::parakeet::test {

// Generates (once per test process and argument list) a tiny Parakeet model folder with
// make_tiny_parakeet.py and returns its path; the NumPy reference values are in <path>/reference.
inline QString tinyModel(const QStringList& args = {})
{
    static std::map<QStringList, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[args];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(VELKA_PARAKEET_TEST_DIR "/make_tiny_parakeet.py"), dir->path()} + args);
        const bool finished = python.waitForFinished(120000);
        if (!finished || python.exitCode() != 0) {
            ADD_FAILURE() << "make_tiny_parakeet.py failed: " << python.readAllStandardError().toStdString();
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

inline std::vector<float> readF32(const QString& path)
{
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty())
        ADD_FAILURE() << "cannot read " << path.toStdString();
    std::vector<float> out(size_t(bytes.size()) / 4);
    std::memcpy(out.data(), bytes.constData(), out.size() * 4);
    return out;
}

inline QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

inline float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return INFINITY;
    float m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

inline void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name));
}

} // namespace velka::parakeet::test
