#include "cloud/MultipartFormBuilder.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velka;
using namespace velka::test;

namespace {

// Points the upload folder at a fresh directory for the test.
class MultipartFormBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_saved); }

    QString writeSource(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_sources.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QStringList bodyFiles() const
    {
        return QDir(m_runtime.path() + "/velka-uploads").entryList(QDir::Files);
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_sources;
    QByteArray m_saved;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(MultipartFormBuilderTest, WritesTheGoldenBodyByteForByte)
{
    const QString audio = writeSource("take.wav", QByteArray("RIFF\x00\x01\x02", 7));
    auto builder = MultipartFormBuilder::create("velka-B", "velka-openai");
    builder->addField("model", "gpt-4o-transcribe");
    builder->addField("prompt", "line one\r\nsays \"hi\"");
    runTask(builder->addFileField("file", "take.wav", "audio/wav", audio));
    const QString body = builder->finalize();

    const QByteArray expected = QByteArray("--velka-B\r\n"
                                           "Content-Disposition: form-data; name=\"model\"\r\n"
                                           "\r\n"
                                           "gpt-4o-transcribe\r\n"
                                           "--velka-B\r\n"
                                           "Content-Disposition: form-data; name=\"prompt\"\r\n"
                                           "\r\n"
                                           "line one\r\nsays \"hi\"\r\n"
                                           "--velka-B\r\n"
                                           "Content-Disposition: form-data; name=\"file\"; filename=\"take.wav\"\r\n"
                                           "Content-Type: audio/wav\r\n"
                                           "\r\n") +
                                QByteArray("RIFF\x00\x01\x02", 7) + "\r\n--velka-B--\r\n";
    EXPECT_EQ(readAll(body), expected);

    const QFileInfo info(body);
    EXPECT_TRUE(info.fileName().startsWith("velka-openai-"));
    EXPECT_TRUE(info.fileName().endsWith(".multipart"));
    EXPECT_EQ(info.fileName().size(), QString("velka-openai-").size() + 36 + QString(".multipart").size());
    EXPECT_EQ(info.fileName().mid(13, 36), info.fileName().mid(13, 36).toUpper());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(body).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(info.absolutePath(), QFileInfo(m_runtime.path() + "/velka-uploads").absoluteFilePath());

    builder.reset();
    EXPECT_FALSE(QFile::exists(body)) << "the builder removes its body when it goes";
}

TEST_F(MultipartFormBuilderTest, EmptyFileAndUnsafeFileNames)
{
    const QString empty = writeSource("empty.wav", {});
    auto builder = MultipartFormBuilder::create("b", "velka-groq");
    runTask(builder->addFileField("fi\"le", "a\"b\r\nX-Injected: 1.wav", "audio/wav\r\nX: y", empty));
    const QByteArray body = readAll(builder->finalize());
    EXPECT_EQ(body, QByteArray("--b\r\nContent-Disposition: form-data; name=\"fi%22le\"; "
                               "filename=\"a%22b%0D%0AX-Injected: 1.wav\"\r\nContent-Type: audio/wavX: y\r\n\r\n"
                               "\r\n--b--\r\n"));
}

TEST_F(MultipartFormBuilderTest, ClosedBuilderRefusesWritesAndCleanupIsIdempotent)
{
    auto builder = MultipartFormBuilder::create(MultipartFormBuilder::makeBoundary(), "velka-mistral");
    EXPECT_TRUE(builder->boundary().startsWith("velka-"));
    EXPECT_EQ(builder->boundary().size(), 6 + 36);
    EXPECT_EQ(builder->contentType(), "multipart/form-data; boundary=" + builder->boundary().toUtf8());
    const QString body = builder->finalize();
    for (auto action : std::initializer_list<std::function<void()>>{[&] { builder->finalize(); },
                                                                    [&] { builder->addField("a", "b"); }}) {
        try {
            action();
            ADD_FAILURE();
        } catch (const MultipartFormBuilderError& e) {
            EXPECT_EQ(e.code(), MultipartFormBuilderError::Code::writerUnavailable);
        }
    }
    EXPECT_THROW(runTask(builder->addFileField("file", "x.wav", "audio/wav", writeSource("x.wav", "x"))),
                 MultipartFormBuilderError);
    EXPECT_TRUE(QFile::exists(body));
    builder->cleanup();
    EXPECT_FALSE(QFile::exists(body));
    builder->cleanup();
    EXPECT_TRUE(bodyFiles().isEmpty());
}

TEST_F(MultipartFormBuilderTest, CancellationAndMissingSourceLeaveNoFileBehind)
{
    const QString big = writeSource("big.wav", QByteArray(5 * 1024 * 1024, 'a'));
    {
        auto builder = MultipartFormBuilder::create("b", "velka-azure");
        CancelToken token;
        token.cancel();
        EXPECT_THROW(runTask(builder->addFileField("file", "big.wav", "audio/wav", big, token)), CancelledError);
    }
    {
        auto builder = MultipartFormBuilder::create("b", "velka-azure");
        EXPECT_THROW(runTask(builder->addFileField("file", "gone.wav", "audio/wav", m_sources.filePath("gone.wav"))),
                     MultipartFormBuilderError);
    }
    EXPECT_TRUE(bodyFiles().isEmpty());
}

TEST_F(MultipartFormBuilderTest, LargeFilesAreCopiedWhole)
{
    QByteArray content(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < content.size(); ++i) {
        content[i] = char(i % 251);
    }
    const QString audio = writeSource("long.flac", content);
    auto builder = MultipartFormBuilder::create("b", "velka-elevenlabs");
    runTask(builder->addFileField("file", "long.flac", MultipartFormBuilder::mimeType(audio), audio));
    const QByteArray body = readAll(builder->finalize());
    EXPECT_TRUE(body.contains("Content-Type: audio/flac\r\n\r\n" + content + "\r\n--b--\r\n"));
}

TEST(MultipartMimeTypeTest, ByExtension)
{
    const std::pair<const char*, const char*> rows[] = {
        {"/a/b.wav", "audio/wav"},        {"/a/B.WAV", "audio/wav"},   {"x.mp3", "audio/mpeg"},
        {"x.m4a", "audio/mp4"},           {"x.aac", "audio/aac"},      {"x.flac", "audio/flac"},
        {"x.ogg", "audio/ogg"},           {"x.mp4", "application/octet-stream"},
        {"x.opus", "application/octet-stream"}, {"/a/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : rows) {
        EXPECT_EQ(MultipartFormBuilder::mimeType(path), type) << path;
    }
}

// A built body uploaded through the runner arrives as the same parts, in order.
#include "cloud/CloudRequest.h"
#include "support/cloud/CloudTestHarness.h"
#include "support/cloud/FakeHttpServer.h"

TEST_F(MultipartFormBuilderTest, UploadedBodyArrivesPartByPart)
{
    const QString audio = writeSource("take.m4a", QByteArray(70000, 'z'));
    FakeHttpServer server;
    CloudTestHarness h;
    server.enqueue("POST", "/v1/audio/transcriptions", FakeHttpReply::json(200, R"({"text":"ok"})"));
    auto builder = MultipartFormBuilder::create(MultipartFormBuilder::makeBoundary(), "velka-openai");
    builder->addField("model", "whisper-1");
    builder->addField("language", "da");
    runTask(builder->addFileField("file", "take.m4a", MultipartFormBuilder::mimeType(audio), audio));
    const QString body = builder->finalize();
    CloudHttpRequest request(QUrl(server.baseUrl().toString() + "/v1/audio/transcriptions"), "POST");
    request.setHeader("Content-Type", builder->contentType());
    EXPECT_EQ(h.run(CloudRequest::performUpload(request, body, h.session, CloudRequestPolicy::transcription())).statusCode,
              200);
    const auto parts = server.requests().at(0).multipartParts();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].name, "model");
    EXPECT_EQ(parts[0].body, "whisper-1");
    EXPECT_EQ(parts[1].name, "language");
    EXPECT_EQ(parts[2].name, "file");
    EXPECT_EQ(parts[2].filename, std::optional<QByteArray>("take.m4a"));
    EXPECT_EQ(parts[2].contentType, "audio/mp4");
    EXPECT_EQ(parts[2].body, QByteArray(70000, 'z'));
    EXPECT_TRUE(QFile::exists(body)) << "the upload reads the body and leaves it to its owner";
    builder.reset();
    EXPECT_TRUE(bodyFiles().isEmpty());
}
