#pragma once

#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velka {

// The import's own failures, in the domain "Velka.AudioImport".
class AudioImportError : public Error {
public:
    AudioImportError(int code, QString message);
    static QString domain() { return QStringLiteral("Velka.AudioImport"); }
    int code() const noexcept { return m_code; }

    static AudioImportError notAFile();           // 1
    static AudioImportError missing();            // 2
    static AudioImportError unsupportedType();    // 3
    static AudioImportError noAudioTrack();       // 4
    static AudioImportError cannotPrepare();      // 5
    static AudioImportError extractionFailed();   // 6
    static AudioImportError didNotComplete();     // 8

private:
    int m_code;
};

// Brings an audio or video file into the Recordings folder under a time-stamped name: audio
// files are copied, the audio track of a video is extracted to M4A. Work is written to a hidden
// temporary name and renamed when complete, so a failure or a cancellation leaves nothing.
namespace AudioImportService {

enum class SourceKind { audio, video, none };

QCoro::Task<QString> importFile(QUrl sourceURL, QString recordingsDirectory, CancelToken cancel = CancelToken::none());

SourceKind classifySourceKind(const QString& path);
QString timestampString(const QDateTime& time);
QString sanitizedComponent(const QString& name);
QString importedFilename(const QString& sourcePath, const std::optional<QString>& forcedExtension, const QDateTime& now);
// The preferred name, or "base-2.ext", "base-3.ext"... whichever is free.
QString uniqueURL(const QString& directory, const QString& preferredFilename);

} // namespace AudioImportService

} // namespace velka
