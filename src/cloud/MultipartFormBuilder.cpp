#include "cloud/MultipartFormBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velka {

namespace {

QString newUpperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Outcome of a copy on the worker thread.
struct CopyResult {
    bool cancelled = false;
    QString error;
};

CopyResult copyInto(QFile* body, const QString& sourcePath, CancelToken cancel)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return {false, QStringLiteral("Could not open the audio file: %1").arg(source.errorString())};
    }
    if (cancel.isCancelled()) {
        return {true, {}};
    }
    // The kernel copies between the two files without a round trip through our memory (and may
    // share extents); each piece is at most 1 MiB so cancellation is seen between pieces.
    const int in = source.handle();
    const int out = body->handle();
    bool kernelCopy = in >= 0 && out >= 0;
    while (kernelCopy) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, MultipartFormBuilder::kCopyChunkBytes, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernelCopy = false; // not supported here: copy through a buffer from where we are
                break;
            }
            return {false, QStringLiteral("Could not copy the audio file: %1").arg(QString::fromLocal8Bit(::strerror(errno)))};
        }
        if (n == 0) {
            return {};
        }
        if (cancel.isCancelled()) {
            return {true, {}};
        }
    }
    QByteArray buffer;
    buffer.resize(MultipartFormBuilder::kCopyChunkBytes);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            return {false, QStringLiteral("Could not read the audio file: %1").arg(source.errorString())};
        }
        if (n == 0) {
            return {};
        }
        if (body->write(buffer.constData(), n) != n) {
            return {false, QStringLiteral("Could not write the upload body: %1").arg(body->errorString())};
        }
        if (cancel.isCancelled()) {
            return {true, {}};
        }
    }
}

} // namespace

MultipartFormBuilderError::MultipartFormBuilderError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("MultipartFormBuilderError")), m_code(code)
{
}

MultipartFormBuilderError MultipartFormBuilderError::writerUnavailable()
{
    return MultipartFormBuilderError(Code::writerUnavailable, QStringLiteral("The upload body is already closed."));
}

MultipartFormBuilderError MultipartFormBuilderError::fileSystem(QString message)
{
    return MultipartFormBuilderError(Code::fileSystem, std::move(message));
}

QString MultipartFormBuilder::uploadDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString dir;
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) {
        dir = QString::fromLocal8Bit(runtime) + QStringLiteral("/velka-uploads");
    } else {
        dir = QDir::tempPath() + QStringLiteral("/velka-uploads-%1").arg(::getuid());
    }
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw MultipartFormBuilderError::fileSystem(QStringLiteral("Could not create the upload folder."));
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        throw MultipartFormBuilderError::fileSystem(QStringLiteral("The upload folder is not private to this user."));
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        throw MultipartFormBuilderError::fileSystem(QStringLiteral("The upload folder is not private to this user."));
    }
    return dir;
}

std::unique_ptr<MultipartFormBuilder> MultipartFormBuilder::create(QString boundary, const QString& tempFilePrefix)
{
    const QString path = uploadDirectory() + QLatin1Char('/') + tempFilePrefix + QLatin1Char('-') + newUpperUuid() +
                         QStringLiteral(".multipart");
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: every write goes straight to the descriptor, which the audio copy also uses.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw MultipartFormBuilderError::fileSystem(
            QStringLiteral("Could not create the upload body: %1").arg(file->errorString()));
    }
    return std::unique_ptr<MultipartFormBuilder>(new MultipartFormBuilder(std::move(boundary), path, std::move(file)));
}

MultipartFormBuilder::MultipartFormBuilder(QString boundary, QString bodyPath, std::unique_ptr<QFile> file)
    : m_boundary(std::move(boundary)), m_bodyPath(std::move(bodyPath)), m_file(std::move(file))
{
}

MultipartFormBuilder::~MultipartFormBuilder()
{
    cleanup();
}

QString MultipartFormBuilder::makeBoundary()
{
    return QStringLiteral("velka-") + newUpperUuid();
}

QByteArray MultipartFormBuilder::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary.toUtf8();
}

QByteArray MultipartFormBuilder::quotedHeaderValue(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

QString MultipartFormBuilder::mimeType(const QString& audioPath)
{
    const QString ext = QFileInfo(audioPath).suffix().toLower();
    if (ext == u"wav") return QStringLiteral("audio/wav");
    if (ext == u"mp3") return QStringLiteral("audio/mpeg");
    if (ext == u"m4a") return QStringLiteral("audio/mp4");
    if (ext == u"aac") return QStringLiteral("audio/aac");
    if (ext == u"flac") return QStringLiteral("audio/flac");
    if (ext == u"ogg") return QStringLiteral("audio/ogg");
    return QStringLiteral("application/octet-stream");
}

void MultipartFormBuilder::write(const QByteArray& bytes)
{
    if (!m_file) {
        throw MultipartFormBuilderError::writerUnavailable();
    }
    if (m_file->write(bytes) != bytes.size()) {
        throw MultipartFormBuilderError::fileSystem(
            QStringLiteral("Could not write the upload body: %1").arg(m_file->errorString()));
    }
}

void MultipartFormBuilder::addField(const QString& name, const QString& value)
{
    QByteArray part = "--" + m_boundary.toUtf8() + "\r\n";
    part += "Content-Disposition: form-data; name=\"" + quotedHeaderValue(name) + "\"\r\n\r\n";
    part += value.toUtf8() + "\r\n";
    write(part);
}

QCoro::Task<void> MultipartFormBuilder::addFileField(QString name, QString filename, QString mimeType,
                                                     QString sourcePath, CancelToken cancel)
{
    QByteArray header = "--" + m_boundary.toUtf8() + "\r\n";
    header += "Content-Disposition: form-data; name=\"" + quotedHeaderValue(name) + "\"; filename=\"" +
              quotedHeaderValue(filename) + "\"\r\n";
    // A MIME type is one token; line breaks would start a header of their own.
    QByteArray type = mimeType.toUtf8();
    type.replace('\r', "").replace('\n', "");
    header += "Content-Type: " + type + "\r\n\r\n";
    write(header);

    QFile* body = m_file.get();
    QFuture<CopyResult> copying = QtConcurrent::run(copyInto, body, sourcePath, cancel);
    const CopyResult result = co_await copying;
    if (result.cancelled) {
        throw CancelledError();
    }
    if (!result.error.isEmpty()) {
        throw MultipartFormBuilderError::fileSystem(result.error);
    }
    if (!m_file) {
        throw MultipartFormBuilderError::writerUnavailable();
    }
    write("\r\n");
}

QString MultipartFormBuilder::finalize()
{
    write("--" + m_boundary.toUtf8() + "--\r\n");
    close();
    return m_bodyPath;
}

void MultipartFormBuilder::close()
{
    if (!m_file) {
        return;
    }
    if (!m_file->flush()) {
        throw MultipartFormBuilderError::fileSystem(
            QStringLiteral("Could not write the upload body: %1").arg(m_file->errorString()));
    }
    m_file->close();
    m_file.reset();
}

void MultipartFormBuilder::cleanup() noexcept
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    QFile::remove(m_bodyPath);
}

} // namespace velka
