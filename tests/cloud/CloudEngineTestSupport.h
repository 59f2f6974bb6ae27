#pragma once

// A test bed for the batch engines: the cloud harness (manual clock, recorded spans and events),
// a loopback server, an in-memory keychain, a short 440 Hz WAV to upload, and a private upload
// folder per test so leftover body files can be counted.

#include "cloud/CloudJSON.h"
#include "cloud/MultipartFormBuilder.h"
#include "core/KeychainStore.h"
#include "core/TranscriptionEngine.h"
#include "support/cloud/CloudTestHarness.h"
#include "support/cloud/FakeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace velka::test {

// 0.1 s of a 440 Hz tone, 16 kHz mono 16-bit PCM.
inline QByteArray toneWav()
{
    const int rate = 16000;
    const int frames = rate / 10;
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        qToLittleEndian<qint16>(sample, pcm.data() + 2 * i);
    }
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(pcm.size());
    wav.append(pcm);
    return wav;
}

class EngineTestBed {
public:
    EngineTestBed()
    {
        m_previousRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        audioPath = m_files.filePath(QStringLiteral("dictation.wav"));
        audio = toneWav();
        QFile f(audioPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(audio) != audio.size()) {
            ADD_FAILURE() << "could not write the test audio";
        }
    }
    ~EngineTestBed()
    {
        if (m_previousRuntimeDir.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", m_previousRuntimeDir);
        }
    }

    void setKey(const QString& account, const QString& key)
    {
        keychain.upsertPassword(key, KeychainStore::appService(), account);
    }

    // Body files still in the private upload folder.
    QStringList leftoverBodies() const
    {
        return QDir(m_runtime.filePath(QStringLiteral("velka-uploads"))).entryList(QDir::Files);
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "could not write " << name.toStdString();
        }
        return path;
    }

    template<typename T>
    std::exception_ptr runForError(QCoro::Task<T>&& task)
    {
        try {
            harness.run(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the task succeeded";
        return nullptr;
    }

    CloudTestHarness harness;
    FakeHttpServer server;
    InMemoryKeychainStore keychain;
    QString audioPath;
    QByteArray audio;

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    QByteArray m_previousRuntimeDir;
};

// The engine error's code, or none when `error` holds another error.
inline std::optional<TranscriptionEngineError::Code> engineErrorCode(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionEngineError& e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

// The transport error's code, or none when `error` holds another error.
inline std::optional<CloudTransportErrorCode> transportErrorCode(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudTransportError& e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

template<typename E>
bool holds(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline std::string str(const QString& s)
{
    return s.toStdString();
}

// How a call fails in the engines' reply tables.
enum class ExpectedFailure { unavailable, empty, decoding, badURL };

// `error` is engineUnavailable carrying `message`, emptyResult (carrying `message` when one is
// given), a JSON decoding error, or the bad-URL transport error.
inline void expectEngineFailure(const std::exception_ptr& error, ExpectedFailure expected, const QString& message)
{
    switch (expected) {
    case ExpectedFailure::unavailable:
        EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::engineUnavailable);
        EXPECT_EQ(errorMessage(error), message);
        break;
    case ExpectedFailure::empty:
        EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::emptyResult);
        if (!message.isNull()) {
            EXPECT_EQ(errorMessage(error), message);
        }
        break;
    case ExpectedFailure::decoding:
        EXPECT_TRUE(holds<JSONDecodingError>(error)) << str(errorMessage(error));
        break;
    case ExpectedFailure::badURL:
        EXPECT_EQ(transportErrorCode(error), CloudTransportErrorCode::badURL) << str(errorMessage(error));
        break;
    }
}

} // namespace velka::test
