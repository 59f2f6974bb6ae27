#pragma once

// A multipart/form-data body written straight into a private temporary file, part by part, so an
// audio file is copied in pieces and never held in memory whole. The request is then uploaded
// from the file (CloudRequest::performUpload).
//
//   auto builder = MultipartFormBuilder::create(MultipartFormBuilder::makeBoundary(), "velka-openai");
//   builder->addField("model", modelId);
//   const QString field = QStringLiteral("file"), name = QStringLiteral("audio.wav"), type = QStringLiteral("audio/wav");
//   co_await builder->addFileField(field, name, type, audioPath, cancel); // named: no temporaries in a co_await
//   const QString body = builder->finalize();
//   ... upload `body` ...
//   // the builder removes its file when it is destroyed, however the call ends
//
// Body files are created 0600 in a private folder (0700): "$XDG_RUNTIME_DIR/velka-uploads" when
// that variable is set, else "<temp>/velka-uploads-<uid>". Names are the caller's prefix, "-", an
// upper-case UUID and ".multipart".

#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QFile;

namespace velka {

class MultipartFormBuilderError : public Error {
public:
    enum class Code { writerUnavailable, fileSystem };
    // A part or the closing delimiter was to be written after the body was closed.
    static MultipartFormBuilderError writerUnavailable();
    // The body or a source file could not be created, opened, read or written.
    static MultipartFormBuilderError fileSystem(QString message);
    Code code() const noexcept { return m_code; }

private:
    MultipartFormBuilderError(Code code, QString message);
    Code m_code;
};

class MultipartFormBuilder {
public:
    // Creates the body file and opens it for writing. Throws MultipartFormBuilderError.
    static std::unique_ptr<MultipartFormBuilder> create(QString boundary, const QString& tempFilePrefix);
    ~MultipartFormBuilder();
    MultipartFormBuilder(const MultipartFormBuilder&) = delete;
    MultipartFormBuilder& operator=(const MultipartFormBuilder&) = delete;

    const QString& boundary() const { return m_boundary; }
    const QString& bodyPath() const { return m_bodyPath; }

    // One text part. The value goes in unchanged; the name is made safe for a header line.
    void addField(const QString& name, const QString& value);
    // One file part whose content is copied from `sourcePath` in pieces of at most 1 MiB on a
    // worker thread. Cancellation is checked before the first read and after every piece.
    QCoro::Task<void> addFileField(QString name, QString filename, QString mimeType, QString sourcePath,
                                   CancelToken cancel = CancelToken::none());
    // Writes the closing delimiter, closes the file and returns its path.
    QString finalize();
    // Closes the file if open and removes it. Never fails; safe to repeat.
    void cleanup() noexcept;
    // Closes the file if open.
    void close();

    // The "multipart/form-data; boundary=..." value for the request's Content-Type.
    QByteArray contentType() const;

    // "velka-" and a new upper-case UUID.
    static QString makeBoundary();
    // The MIME type of an audio file by its extension (case-insensitive).
    static QString mimeType(const QString& audioPath);
    // A name or file name as it may appear between double quotes in a part header: '"' becomes
    // %22, CR %0D and LF %0A (the form encoding browsers use), so a name can neither end the
    // quoted string nor start a header line of its own.
    static QByteArray quotedHeaderValue(const QString& text);
    // The private folder of body files, created 0700 when missing. Throws when it cannot be made
    // private (e.g. it belongs to another user).
    static QString uploadDirectory();

    static constexpr qint64 kCopyChunkBytes = 1024 * 1024;

private:
    MultipartFormBuilder(QString boundary, QString bodyPath, std::unique_ptr<QFile> file);
    void write(const QByteArray& bytes);

    QString m_boundary;
    QString m_bodyPath;
    std::unique_ptr<QFile> m_file;
};

} // namespace velka
