#include "ondevice/HuggingFaceAPI.h"

#include "core/runtime/Clock.h"
#include "ondevice/ModelStorage.h"
#include "ondevice/OnDeviceWork.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcessEnvironment>
#include <QUrlQuery>

#include <openssl/evp.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace velka {

namespace {

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < 0 || number > 9.007199254740992e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

bool isSha256Hex(const QString& text)
{
    if (text.size() != 64) {
        return false;
    }
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

QString originOf(const QUrl& url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':'
        + QString::number(url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

qint64 HFFileEntry::effectiveSize() const
{
    if (lfsSize) {
        return *lfsSize;
    }
    return size.value_or(0);
}

bool HFFileEntry::countsAsFile() const
{
    if (type) {
        return *type == u"file";
    }
    return effectiveSize() > 0;
}

std::optional<HFFileEntry> HFFileEntry::fromJson(const QJsonObject& object)
{
    const QJsonValue path = object.value(QStringLiteral("path"));
    if (!path.isString()) {
        return std::nullopt;
    }
    HFFileEntry entry;
    entry.path = path.toString();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (type.isString()) {
        entry.type = type.toString();
    } else if (!type.isUndefined() && !type.isNull()) {
        return std::nullopt;
    }
    const QJsonValue size = object.value(QStringLiteral("size"));
    if (!size.isUndefined() && !size.isNull()) {
        entry.size = jsonInteger(size);
        if (!entry.size) {
            return std::nullopt;
        }
    }
    const QJsonValue lfs = object.value(QStringLiteral("lfs"));
    if (lfs.isObject()) {
        const QJsonValue lfsSize = lfs.toObject().value(QStringLiteral("size"));
        if (!lfsSize.isUndefined() && !lfsSize.isNull()) {
            entry.lfsSize = jsonInteger(lfsSize);
            if (!entry.lfsSize) {
                return std::nullopt;
            }
        }
        const QJsonValue oid = lfs.toObject().value(QStringLiteral("oid"));
        if (oid.isString() && isSha256Hex(oid.toString())) {
            entry.lfsSha256 = oid.toString().toLower();
        }
    } else if (!lfs.isUndefined() && !lfs.isNull()) {
        return std::nullopt;
    }
    return entry;
}

HuggingFaceError::HuggingFaceError(Kind kind, QString message, int status)
    : Error(std::move(message), QStringLiteral("HuggingFaceError")), m_kind(kind), m_status(status)
{
}

HuggingFaceError HuggingFaceError::httpStatus(int status)
{
    return HuggingFaceError(Kind::httpStatus, QStringLiteral("The model hub answered with HTTP status %1.").arg(status),
                            status);
}

namespace HuggingFaceAPI {

QUrl baseURL()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"REGISTRY_URL", "MODEL_REGISTRY_URL", "HF_ENDPOINT", "HUGGINGFACE_HUB_ENDPOINT"}) {
        const QString key = QString::fromLatin1(name);
        if (!environment.contains(key)) {
            continue;
        }
        // The first variable that is set decides, even when its value is unusable.
        const QUrl url(environment.value(key), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https")) {
            return url;
        }
        break;
    }
    return QUrl(QString::fromLatin1(kDefaultEndpoint));
}

QString encodePath(const QString& path)
{
    QStringList pieces;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        pieces.append(QString::fromLatin1(QUrl::toPercentEncoding(piece)));
    }
    return pieces.join(u'/');
}

namespace {

std::optional<QUrl> originURL(const QUrl& base)
{
    if (!base.isValid() || base.host().isEmpty()) {
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    return url;
}

} // namespace

std::optional<QUrl> listTreeURL(const QUrl& base, const QString& repoId, const QString& path, bool recursive)
{
    auto url = originURL(base);
    if (!url) {
        return std::nullopt;
    }
    QString encoded = QStringLiteral("/api/models/") + encodePath(repoId) + QStringLiteral("/tree/main");
    if (!path.isEmpty()) {
        encoded += u'/' + encodePath(path);
    }
    url->setPath(encoded, QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("recursive"), recursive ? QStringLiteral("1") : QStringLiteral("0"));
    url->setQuery(query);
    if (!url->isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> resolveURL(const QUrl& base, const QString& repoId, const QString& path)
{
    auto url = originURL(base);
    if (!url) {
        return std::nullopt;
    }
    url->setPath(u'/' + encodePath(repoId) + QStringLiteral("/resolve/main/") + encodePath(path), QUrl::TolerantMode);
    if (!url->isValid()) {
        return std::nullopt;
    }
    return url;
}

bool isSafeRepoPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0))) {
        return false;
    }
    for (const QString& piece : path.split(u'/')) {
        if (piece.isEmpty() || piece == u"." || piece == u"..") {
            return false;
        }
    }
    return true;
}

QList<HFFileEntry> decodeListingPage(const QByteArray& body)
{
    const auto unreadable = [] {
        return HuggingFaceError(HuggingFaceError::Kind::badListing,
                                QStringLiteral("The model hub's file listing could not be read."));
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        throw unreadable();
    }
    QList<HFFileEntry> entries;
    for (const QJsonValue& value : document.array()) {
        const auto entry = value.isObject() ? HFFileEntry::fromJson(value.toObject()) : std::nullopt;
        if (!entry) {
            throw unreadable();
        }
        entries.append(*entry);
    }
    return entries;
}

std::optional<QUrl> nextPageURL(const QByteArray& linkHeader, const QUrl& current)
{
    for (const QByteArray& part : linkHeader.split(',')) {
        const int open = part.indexOf('<');
        const int close = part.indexOf('>', open + 1);
        if (open < 0 || close < 0) {
            continue;
        }
        const QByteArray params = part.mid(close + 1).toLower();
        bool next = false;
        for (const QByteArray& param : params.split(';')) {
            const QByteArray p = param.trimmed();
            if (p == "rel=\"next\"" || p == "rel=next") {
                next = true;
            }
        }
        if (next) {
            const QUrl target(QString::fromUtf8(part.mid(open + 1, close - open - 1).trimmed()));
            return current.resolved(target);
        }
    }
    return std::nullopt;
}

bool isAcceptableRedirect(const QUrl& from, const QUrl& to)
{
    if (!to.isValid() || to.host().isEmpty()) {
        return false;
    }
    const QString target = to.scheme().toLower();
    if (target == u"https") {
        return true;
    }
    return target == u"http" && from.scheme().toLower() == u"http";
}

} // namespace HuggingFaceAPI

namespace {

// What one request ended with, after its redirects.
struct HubResponse {
    int status = 0;
    QUrl url;
    QByteArray body;
    QByteArray link;
    qint64 received = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Where the body of a successful streamed answer goes. Called on the main thread.
class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    // Takes one chunk; throws to stop the transfer.
    virtual void accept(QByteArray chunk) = 0;
    // False while the sink is behind: reading pauses until `wake` is called (on any thread).
    virtual bool wantsMore() const = 0;
    virtual void setWake(std::function<void()> wake) = 0;
};

// SHA-256 through OpenSSL, which uses the processor's hashing instructions (several times the
// speed of a portable implementation, which would limit the download rate).
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
            throw Error(QStringLiteral("The checksum of the download could not be computed."));
        }
    }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void addData(const QByteArray& bytes) { EVP_DigestUpdate(m_context, bytes.constData(), size_t(bytes.size())); }
    QByteArray result()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), int(length));
    }

private:
    EVP_MD_CTX* m_context;
};

// Writes and hashes the chunks of one file on a thread of its own, so the main thread only
// hands buffers over. At most kHighWater bytes wait in the queue.
class WriterThread : public ChunkSink {
public:
    static constexpr qint64 kHighWater = 8 * 1024 * 1024;

    explicit WriterThread(std::shared_ptr<ModelFileWriter> writer) : m_writer(std::move(writer)), m_thread([this] { run(); }) {}
    ~WriterThread() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_abandoned = true;
        }
        m_ready.notify_all();
        m_thread.join();
    }

    void accept(QByteArray chunk) override
    {
        std::lock_guard lock(m_mutex);
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        m_queued += chunk.size();
        m_queue.push_back(std::move(chunk));
        m_ready.notify_one();
    }
    bool wantsMore() const override
    {
        std::lock_guard lock(m_mutex);
        return m_queued < kHighWater || m_error;
    }
    void setWake(std::function<void()> wake) override
    {
        std::lock_guard lock(m_mutex);
        m_wake = std::move(wake);
    }
    // Blocking: waits until every chunk is written; returns the SHA-256 (hex) of the content or
    // rethrows the write error.
    QString finish()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_ready.notify_all();
        m_drained.wait(lock, [this] { return m_done; });
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        return QString::fromLatin1(m_hash.result().toHex());
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return !m_queue.empty() || m_closed; });
            if (m_abandoned || (m_queue.empty() && m_closed)) {
                break;
            }
            QByteArray chunk = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            std::exception_ptr error;
            if (!m_failed) {
                try {
                    m_writer->write(chunk.constData(), chunk.size());
                    m_hash.addData(chunk);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            if (error) {
                m_error = error;
                m_failed = true;
            }
            const bool wasFull = m_queued >= kHighWater;
            m_queued -= chunk.size();
            if ((wasFull && m_queued < kHighWater) || error) {
                if (m_wake) {
                    m_wake();
                }
            }
        }
        m_done = true;
        m_drained.notify_all();
    }

    std::shared_ptr<ModelFileWriter> m_writer;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_drained;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    bool m_closed = false;
    bool m_abandoned = false;
    bool m_done = false;
    bool m_failed = false;
    std::exception_ptr m_error;
    std::function<void()> m_wake;
    Sha256 m_hash;
    std::thread m_thread;
};

struct ReplyState {
    std::shared_ptr<detail::Trigger> done = std::make_shared<detail::Trigger>();
    std::exception_ptr sinkError;
    bool tooLarge = false;
    bool finished = false;
    QByteArray body;
    qint64 received = 0;
};

constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kDrainBudget = 1024 * 1024;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// GET with manual redirects: at most kMaxRedirects of them, each no less safe than the hop it
// leaves. The body of a 2xx answer goes to `sink` when given (reading pauses while the sink is
// behind), else into memory up to `memoryCap` bytes. `onChunk` sees each streamed chunk's size.
QCoro::Task<HubResponse> hubGet(QNetworkAccessManager* network, QUrl url, std::optional<QString> token,
                                std::shared_ptr<ChunkSink> sink, std::function<void(qint64)> onChunk,
                                qint64 memoryCap, int timeoutMs, CancelToken cancel)
{
    for (int hop = 0;; ++hop) {
        cancel.throwIfCancelled();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(timeoutMs);
        if (token && !token->trimmed().isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        }
        QNetworkReply* reply = network->get(request);
        reply->setReadBufferSize(1 << 20);
        auto state = std::make_shared<ReplyState>();
        // The drain lives in the reply's connections, which may outlast this request: it holds the
        // sink weakly. One call reads at most kDrainBudget bytes, in chunks small enough to reuse
        // heap memory, and queues the rest for a later turn of the event loop, so the main thread
        // is never busy with one reply for long.
        std::weak_ptr<ChunkSink> weakSink = sink;
        auto drainHolder = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakDrain = drainHolder;
        auto later = [reply, weakDrain] {
            QMetaObject::invokeMethod(reply, [weakDrain] {
                if (auto fn = weakDrain.lock()) {
                    (*fn)();
                }
            }, Qt::QueuedConnection);
        };
        *drainHolder = [reply, state, weakSink, onChunk, memoryCap, later] {
            const std::shared_ptr<ChunkSink> sink = weakSink.lock();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool success = status >= 200 && status <= 299;
            qint64 budget = kDrainBudget;
            while (!state->sinkError && !state->tooLarge && reply->bytesAvailable() > 0) {
                if (success && sink && !sink->wantsMore()) {
                    return; // the sink wakes us when it has room
                }
                if (budget <= 0) {
                    later();
                    return;
                }
                const QByteArray chunk = reply->read(kChunkBytes);
                if (chunk.isEmpty()) {
                    break;
                }
                budget -= chunk.size();
                state->received += chunk.size();
                if (success && sink) {
                    try {
                        sink->accept(chunk);
                        if (onChunk) {
                            onChunk(chunk.size());
                        }
                    } catch (...) {
                        state->sinkError = std::current_exception();
                        reply->abort();
                    }
                } else if (!success) {
                    continue; // error and redirect bodies are read and dropped
                } else if (state->body.size() + chunk.size() > memoryCap) {
                    state->tooLarge = true;
                    reply->abort();
                } else {
                    state->body += chunk;
                }
            }
            if (state->finished && !state->done->fired()) {
                state->done->fire();
            }
        };
        if (sink) {
            // Called on the writer's thread: the reply is looked at only back on this thread.
            QPointer<QNetworkReply> guard(reply);
            sink->setWake([guard, weakDrain] {
                QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, weakDrain] {
                    auto fn = weakDrain.lock();
                    if (guard && fn) {
                        (*fn)();
                    }
                }, Qt::QueuedConnection);
            });
        }
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [drainHolder] { (*drainHolder)(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [drainHolder, state] {
            state->finished = true;
            (*drainHolder)();
        });
        const quint64 cancelId = cancel.onCancel([reply] { reply->abort(); });
        if (!state->done->fired()) {
            detail::Trigger::Awaiter waiting{state->done};
            co_await waiting;
        }
        cancel.removeCallback(cancelId);
        if (sink) {
            sink->setWake({});
        }
        reply->deleteLater();
        if (cancel.isCancelled()) {
            throw CancelledError();
        }
        if (state->sinkError) {
            std::rethrow_exception(state->sinkError);
        }
        if (state->tooLarge) {
            throw HuggingFaceError(HuggingFaceError::Kind::badListing,
                                   QStringLiteral("The model hub sent more data than expected."));
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0) {
            throw HuggingFaceError(HuggingFaceError::Kind::transport,
                                   QStringLiteral("The model hub could not be reached: %1").arg(reply->errorString()));
        }
        if (isRedirectStatus(status)) {
            const QByteArray location = reply->rawHeader("Location");
            const QUrl target = url.resolved(QUrl(QString::fromUtf8(location)));
            if (location.isEmpty() || !HuggingFaceAPI::isAcceptableRedirect(url, target)) {
                throw HuggingFaceError(HuggingFaceError::Kind::badRedirect,
                                       QStringLiteral("The model hub redirected the download to an address that is not allowed."));
            }
            if (hop >= HuggingFaceAPI::kMaxRedirects) {
                throw HuggingFaceError(HuggingFaceError::Kind::badRedirect,
                                       QStringLiteral("The model hub redirected the download too many times."));
            }
            url = target;
            continue;
        }
        if (status < 200 || status > 299) {
            throw HuggingFaceError::httpStatus(status);
        }
        HubResponse response;
        response.status = status;
        response.url = url;
        response.body = std::move(state->body);
        response.link = reply->rawHeader("Link");
        response.received = state->received;
        response.error = reply->error();
        co_return response;
    }
}

} // namespace

HuggingFaceHubClient::HuggingFaceHubClient(QNetworkAccessManager* network) : m_network(network) {}

QCoro::Task<QList<HFFileEntry>> HuggingFaceHubClient::listTree(QString repoId, QString path, bool recursive,
                                                               std::optional<QString> token, CancelToken cancel)
{
    const auto first = HuggingFaceAPI::listTreeURL(HuggingFaceAPI::baseURL(), repoId, path, recursive);
    if (!first) {
        throw HuggingFaceError(HuggingFaceError::Kind::invalidURL,
                               QStringLiteral("The model hub address is not valid."));
    }
    const QString origin = originOf(*first);
    QList<HFFileEntry> entries;
    QUrl url = *first;
    for (int page = 0;; ++page) {
        QCoro::Task<HubResponse> pageRequest = hubGet(m_network, url, token, nullptr, {}, 64LL * 1024 * 1024, 30000, cancel);
        HubResponse response = co_await pageRequest;
        if (response.error != QNetworkReply::NoError) {
            throw HuggingFaceError(HuggingFaceError::Kind::transport,
                                   QStringLiteral("The model hub's file listing was cut off."));
        }
        entries.append(HuggingFaceAPI::decodeListingPage(response.body));
        const auto next = HuggingFaceAPI::nextPageURL(response.link, response.url);
        if (!next) {
            break;
        }
        if (originOf(*next) != origin) {
            throw HuggingFaceError(HuggingFaceError::Kind::foreignPage,
                                   QStringLiteral("The model hub's file listing pointed to another server."));
        }
        if (page + 1 >= HuggingFaceAPI::kMaxListingPages) {
            throw HuggingFaceError(HuggingFaceError::Kind::badListing,
                                   QStringLiteral("The model hub's file listing has too many pages."));
        }
        url = *next;
    }
    co_return entries;
}

QCoro::Task<QByteArray> HuggingFaceHubClient::fetchFile(QString repoId, QString path, qint64 maxBytes,
                                                        CancelToken cancel)
{
    const auto url = HuggingFaceAPI::resolveURL(HuggingFaceAPI::baseURL(), repoId, path);
    if (!url) {
        throw HuggingFaceError(HuggingFaceError::Kind::invalidURL,
                               QStringLiteral("The model hub address is not valid."));
    }
    QCoro::Task<HubResponse> request = hubGet(m_network, *url, std::nullopt, nullptr, {}, maxBytes, 60000, cancel);
    HubResponse response = co_await request;
    if (response.error != QNetworkReply::NoError) {
        throw HuggingFaceError(HuggingFaceError::Kind::incompleteFile,
                               QStringLiteral("The download of %1 was cut off.").arg(path));
    }
    co_return response.body;
}

QCoro::Task<void> HuggingFaceHubClient::downloadFile(QString repoId, QString path, qint64 expectedSize,
                                                     std::optional<QString> expectedSha256,
                                                     std::shared_ptr<ModelFileWriter> writer,
                                                     std::function<void(qint64)> onBytes, CancelToken cancel)
{
    const auto url = HuggingFaceAPI::resolveURL(HuggingFaceAPI::baseURL(), repoId, path);
    if (!url) {
        throw HuggingFaceError(HuggingFaceError::Kind::invalidURL,
                               QStringLiteral("The model hub address is not valid."));
    }
    auto sink = std::make_shared<WriterThread>(writer);
    auto written = std::make_shared<qint64>(0);
    std::function<void(qint64)> onChunk = [written, expectedSize, path, onBytes](qint64 size) {
        *written += size;
        if (*written > expectedSize) {
            throw HuggingFaceError(HuggingFaceError::Kind::incompleteFile,
                                   QStringLiteral("The download of %1 is larger than listed.").arg(path));
        }
        if (onBytes) {
            onBytes(size);
        }
    };
    QCoro::Task<HubResponse> request = hubGet(m_network, *url, std::nullopt, sink, onChunk, 0, 60000, cancel);
    const HubResponse response = co_await request;
    // The rest of the queue is written and hashed on the writer's thread; wait for it there.
    std::function<QString()> drained = [sink] { return sink->finish(); };
    const QString sha256 = co_await ondevice::onWorker(drained);
    if (*written != expectedSize) {
        throw HuggingFaceError(HuggingFaceError::Kind::incompleteFile,
                               QStringLiteral("The download of %1 is incomplete (%2 of %3 bytes).")
                                   .arg(path)
                                   .arg(*written)
                                   .arg(expectedSize));
    }
    if (response.error != QNetworkReply::NoError) {
        throw HuggingFaceError(HuggingFaceError::Kind::transport,
                               QStringLiteral("The download of %1 was cut off.").arg(path));
    }
    if (expectedSha256 && sha256 != *expectedSha256) {
        throw HuggingFaceError(HuggingFaceError::Kind::checksumMismatch,
                               QStringLiteral("The download of %1 is damaged: its checksum does not match.").arg(path));
    }
}

} // namespace velka
