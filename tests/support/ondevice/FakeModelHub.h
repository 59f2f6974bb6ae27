#pragma once

// A loopback model hub for the on-device model tests, on top of FakeHttpServer:
//
//   FakeModelHub hub;                                  // HF_ENDPOINT points at it while it lives
//   hub.addRepository("openai/whisper-tiny", FakeModelHub::filesOfFolder(tinyWhisperFolder()));
//   ... the manager lists /api/models/<repo>/tree/main and fetches /<repo>/resolve/main/<path>,
//   which answers 302 to /cdn/<repo>/<path> ...
//   hub.listingRequests("openai/whisper-tiny") == 1
//
// Listings can be split into pages linked by Link rel="next"; single files can be given a
// scripted reply instead of their content.

#include "support/cloud/FakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velka::test {

class FakeModelHub {
public:
    struct File {
        QString path;
        QByteArray content;
        bool lfs = true;                         // list "lfs" with size and SHA-256
        std::optional<qint64> listedSize{};      // listed instead of the real size
        std::optional<QString> listedSha256{};   // listed instead of the real hash
    };
    struct Repository {
        QList<File> files;
        QList<QJsonObject> extraEntries;         // listed as they are (directories, hostile names)
        int pageSize = 0;                        // 0: one page
        bool redirect = true;                    // resolve answers 302 to the /cdn route
        std::optional<QString> nextOrigin;       // "http://host:port" of the Link next targets
    };

    FakeModelHub();
    ~FakeModelHub();

    FakeHttpServer& server() { return *m_server; }
    QUrl baseUrl() const { return m_server->baseUrl(); }

    void addRepository(const QString& repoId, Repository repository);
    void addRepository(const QString& repoId, QList<File> files);
    Repository* repository(const QString& repoId);
    // The reply for one file's resolve request, instead of its content.
    void overrideFile(const QString& repoId, const QString& path, FakeHttpReply reply);
    void clearOverride(const QString& repoId, const QString& path);

    int listingRequests(const QString& repoId) const;
    int fileRequests(const QString& repoId, const QString& path) const;

    // The files directly in a folder (sub-folders are left out).
    static QList<File> filesOfFolder(const QString& folder);

private:
    std::optional<FakeHttpReply> handle(const RecordedRequest& request);
    FakeHttpReply listing(const QString& repoId, const RecordedRequest& request);

    std::unique_ptr<FakeHttpServer> m_server;
    QHash<QString, Repository> m_repositories;
    QHash<QString, FakeHttpReply> m_overrides;
    QHash<QByteArray, std::optional<QByteArray>> m_savedEnvironment;
};

} // namespace velka::test
