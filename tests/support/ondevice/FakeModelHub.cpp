#include "support/ondevice/FakeModelHub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace velka::test {

namespace {

const char* const kHubVariables[] = {"REGISTRY_URL", "MODEL_REGISTRY_URL", "HF_ENDPOINT", "HUGGINGFACE_HUB_ENDPOINT"};

} // namespace

FakeModelHub::FakeModelHub() : m_server(std::make_unique<FakeHttpServer>())
{
    for (const char* name : kHubVariables) {
        m_savedEnvironment.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                                         : std::nullopt);
        qunsetenv(name);
    }
    qputenv("HF_ENDPOINT", m_server->baseUrl().toString().toUtf8());
    m_server->setHandler([this](const RecordedRequest& request) { return handle(request); });
}

FakeModelHub::~FakeModelHub()
{
    m_server->setHandler({});
    for (auto it = m_savedEnvironment.begin(); it != m_savedEnvironment.end(); ++it) {
        if (it.value()) {
            qputenv(it.key().constData(), *it.value());
        } else {
            qunsetenv(it.key().constData());
        }
    }
}

void FakeModelHub::addRepository(const QString& repoId, Repository repository)
{
    m_repositories.insert(repoId, std::move(repository));
}

void FakeModelHub::addRepository(const QString& repoId, QList<File> files)
{
    Repository repository;
    repository.files = std::move(files);
    addRepository(repoId, std::move(repository));
}

FakeModelHub::Repository* FakeModelHub::repository(const QString& repoId)
{
    auto it = m_repositories.find(repoId);
    return it == m_repositories.end() ? nullptr : &it.value();
}

void FakeModelHub::overrideFile(const QString& repoId, const QString& path, FakeHttpReply reply)
{
    m_overrides.insert(repoId + QStringLiteral("/resolve/main/") + path, std::move(reply));
}

void FakeModelHub::clearOverride(const QString& repoId, const QString& path)
{
    m_overrides.remove(repoId + QStringLiteral("/resolve/main/") + path);
}

int FakeModelHub::listingRequests(const QString& repoId) const
{
    return int(m_server->requestsFor("GET", QStringLiteral("/api/models/") + repoId + QStringLiteral("/tree/main")).size());
}

int FakeModelHub::fileRequests(const QString& repoId, const QString& path) const
{
    return int(m_server->requestsFor("GET", u'/' + repoId + QStringLiteral("/resolve/main/") + path).size());
}

QList<FakeModelHub::File> FakeModelHub::filesOfFolder(const QString& folder)
{
    QList<File> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(folder + u'/' + name);
        if (file.open(QIODevice::ReadOnly)) {
            files.append({name, file.readAll()});
        }
    }
    return files;
}

std::optional<FakeHttpReply> FakeModelHub::handle(const RecordedRequest& request)
{
    if (request.method != "GET") {
        return std::nullopt;
    }
    const QString path = request.path;
    static const QString listingPrefix = QStringLiteral("/api/models/");
    static const QString listingSuffix = QStringLiteral("/tree/main");
    if (path.startsWith(listingPrefix) && path.endsWith(listingSuffix)) {
        const QString repoId = path.mid(listingPrefix.size(), path.size() - listingPrefix.size() - listingSuffix.size());
        if (!m_repositories.contains(repoId)) {
            return FakeHttpReply::json(404, R"({"error":"Repository not found"})");
        }
        return listing(repoId, request);
    }
    const bool viaCdn = path.startsWith(QStringLiteral("/cdn/"));
    const QString rest = viaCdn ? path.mid(5) : path.mid(1);
    const int marker = viaCdn ? -1 : rest.indexOf(QStringLiteral("/resolve/main/"));
    QString repoId;
    QString filePath;
    if (viaCdn) {
        const QStringList pieces = rest.split(u'/');
        if (pieces.size() < 3) {
            return std::nullopt;
        }
        repoId = pieces[0] + u'/' + pieces[1];
        filePath = pieces.mid(2).join(u'/');
    } else if (marker > 0) {
        repoId = rest.left(marker);
        filePath = rest.mid(marker + 14);
    } else {
        return std::nullopt;
    }
    const auto repo = m_repositories.constFind(repoId);
    if (repo == m_repositories.constEnd()) {
        return FakeHttpReply::text(404, "Repository not found");
    }
    if (!viaCdn) {
        if (const auto it = m_overrides.constFind(repoId + QStringLiteral("/resolve/main/") + filePath);
            it != m_overrides.constEnd()) {
            return *it;
        }
    }
    for (const File& file : repo->files) {
        if (file.path != filePath) {
            continue;
        }
        if (!viaCdn && repo->redirect) {
            FakeHttpReply moved = FakeHttpReply::text(302, "Found");
            moved.header("Location", "/cdn/" + repoId.toUtf8() + '/' + filePath.toUtf8());
            return moved;
        }
        FakeHttpReply reply;
        reply.status = 200;
        reply.body = file.content;
        reply.header("Content-Type", "application/octet-stream");
        return reply;
    }
    return FakeHttpReply::text(404, "Entry not found");
}

FakeHttpReply FakeModelHub::listing(const QString& repoId, const RecordedRequest& request)
{
    const Repository& repo = m_repositories[repoId];
    QList<QJsonObject> entries;
    for (const File& file : repo.files) {
        QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                          {QStringLiteral("path"), file.path},
                          {QStringLiteral("oid"), QStringLiteral("0123456789abcdef0123456789abcdef01234567")}};
        const qint64 size = file.listedSize.value_or(file.content.size());
        if (file.lfs) {
            const QString sha = file.listedSha256.value_or(
                QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex()));
            entry.insert(QStringLiteral("size"), 134);
            entry.insert(QStringLiteral("lfs"), QJsonObject{{QStringLiteral("oid"), sha},
                                                            {QStringLiteral("size"), double(size)},
                                                            {QStringLiteral("pointerSize"), 134}});
        } else {
            entry.insert(QStringLiteral("size"), double(size));
        }
        entries.append(entry);
    }
    entries += repo.extraEntries;
    int begin = 0;
    int end = int(entries.size());
    QByteArray link;
    if (repo.pageSize > 0) {
        begin = request.query.queryItemValue(QStringLiteral("cursor")).toInt();
        end = std::min(int(entries.size()), begin + repo.pageSize);
        if (end < entries.size()) {
            const QString origin = repo.nextOrigin.value_or(m_server->baseUrl().toString());
            link = "<" + origin.toUtf8() + "/api/models/" + repoId.toUtf8() + "/tree/main?recursive=1&cursor="
                + QByteArray::number(end) + ">; rel=\"next\"";
        }
    }
    QJsonArray page;
    for (int i = begin; i < end; ++i) {
        page.append(entries[i]);
    }
    FakeHttpReply reply = FakeHttpReply::json(200, QJsonDocument(page).toJson(QJsonDocument::Compact));
    if (!link.isEmpty()) {
        reply.header("Link", link);
    }
    return reply;
}

} // namespace velka::test
