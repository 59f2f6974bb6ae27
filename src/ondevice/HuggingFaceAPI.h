#pragma once

// The model hub's HTTP interface: the repository file listing and the file downloads. One base
// address (from REGISTRY_URL, MODEL_REGISTRY_URL, HF_ENDPOINT or HUGGINGFACE_HUB_ENDPOINT: the
// first one set, even when empty) serves both; only its scheme, host and port are used.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velka {

class ModelFileWriter;

// One entry of a repository listing.
struct HFFileEntry {
    QString path;
    std::optional<QString> type;
    std::optional<qint64> size;
    std::optional<qint64> lfsSize;
    // The SHA-256 of a large file's content (lowercase hex), when the listing gives it.
    std::optional<QString> lfsSha256;

    // The LFS size when present, else the size, else 0.
    qint64 effectiveSize() const;
    // "file" entries count whatever their size; untyped entries only with a positive size.
    bool countsAsFile() const;

    static std::optional<HFFileEntry> fromJson(const QJsonObject& object);
};

class HuggingFaceError : public Error {
public:
    enum class Kind {
        httpStatus,        // a status outside 200…299
        invalidURL,        // no request address could be formed
        transport,         // no HTTP answer (connection, time-out)
        badListing,        // a listing or index that is not what the hub sends
        unsafeName,        // a file name that could leave the model folder
        badRedirect,       // a redirect to a less safe scheme, or too many of them
        foreignPage,       // a listing page on another server
        incompleteFile,    // a file shorter or longer than listed
        checksumMismatch,  // a file whose SHA-256 differs from the listing's
    };
    HuggingFaceError(Kind kind, QString message, int status = 0);
    Kind kind() const noexcept { return m_kind; }
    int status() const noexcept { return m_status; }

    static HuggingFaceError httpStatus(int status);

private:
    Kind m_kind;
    int m_status;
};

namespace HuggingFaceAPI {

inline constexpr char kDefaultEndpoint[] = "https://huggingface.co";
inline constexpr int kMaxRedirects = 5;
inline constexpr int kMaxListingPages = 200;

// The base address, read from the environment on every call.
QUrl baseURL();
// Splits at "/", drops empty pieces, percent-encodes each piece for a URL path, joins with "/".
QString encodePath(const QString& path);
// <base>/api/models/<repo>/tree/main[/<path>]?recursive=0|1; no value without a usable base.
std::optional<QUrl> listTreeURL(const QUrl& base, const QString& repoId, const QString& path, bool recursive);
// <base>/<repo>/resolve/main/<path>; no value without a usable base.
std::optional<QUrl> resolveURL(const QUrl& base, const QString& repoId, const QString& path);
// True for a relative path of plain pieces: no empty, "." or ".." piece, no leading "/", no
// backslash, no NUL.
bool isSafeRepoPath(const QString& path);
// The entries of one listing page: a JSON array of entry objects. Throws HuggingFaceError
// (badListing) for anything else, or for any entry that does not decode.
QList<HFFileEntry> decodeListingPage(const QByteArray& body);
// The "next" target of a Link header, resolved against `current`.
std::optional<QUrl> nextPageURL(const QByteArray& linkHeader, const QUrl& current);
// Whether following a redirect from `from` to `to` keeps the transfer at least as safe: https
// targets always, http targets only from http.
bool isAcceptableRedirect(const QUrl& from, const QUrl& to);

} // namespace HuggingFaceAPI

// Sends the hub requests. Lives on the main thread; every call takes a cancellation token that
// aborts its reply.
class HuggingFaceHubClient {
public:
    explicit HuggingFaceHubClient(QNetworkAccessManager* network);

    // Every page of the listing, following Link rel="next" on the same origin.
    QCoro::Task<QList<HFFileEntry>> listTree(QString repoId, QString path, bool recursive,
                                             std::optional<QString> token, CancelToken cancel);
    // A small file's bytes (at most `maxBytes`).
    QCoro::Task<QByteArray> fetchFile(QString repoId, QString path, qint64 maxBytes, CancelToken cancel);
    // Streams one file into `writer`: its length must equal `expectedSize` and, when given, its
    // SHA-256 `expectedSha256`. `onBytes` receives each chunk's size as it is written.
    QCoro::Task<void> downloadFile(QString repoId, QString path, qint64 expectedSize,
                                   std::optional<QString> expectedSha256, std::shared_ptr<ModelFileWriter> writer,
                                   std::function<void(qint64)> onBytes, CancelToken cancel);

private:
    QNetworkAccessManager* m_network;
};

} // namespace velka
