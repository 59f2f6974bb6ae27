#pragma once

// Where each cloud provider is reached, and the small helpers every cloud caller uses to form a
// request address and a key header. The defaults are the providers' public HTTPS API hosts;
// tests point a caller at a loopback server with allAt().

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace velka {

struct CloudProviderEndpoints {
    QUrl openAI{QStringLiteral("https://api.openai.com")};
    QUrl groq{QStringLiteral("https://api.groq.com")};
    QUrl mistral{QStringLiteral("https://api.mistral.ai")};
    QUrl elevenLabs{QStringLiteral("https://api.elevenlabs.io")};
    QUrl deepgram{QStringLiteral("https://api.deepgram.com")};
    QUrl assemblyAI{QStringLiteral("https://api.assemblyai.com")};

    // Every provider at the same base (a loopback fake in tests).
    static CloudProviderEndpoints allAt(const QUrl& base);
};

// `base` (its query and fragment dropped, trailing slashes dropped) followed by `path`
// (percent-encoded, "/" kept), then `segment` percent-encoded as one path segment ("/", "?", "%"
// and "#" included), then the query items, each key and value percent-encoded ("&", "=", "+" and
// spaces included). A segment that is empty, "." or ".." cannot stay one segment of its own (URL
// handling resolves dot segments even when percent-encoded), so it gives an invalid QUrl, as does
// any other result that is not a URL; the request runner refuses an invalid address before
// anything is sent.
QUrl cloudURL(const QUrl& base, const QString& path, const std::optional<QString>& segment = std::nullopt,
              const QList<std::pair<QString, QString>>& query = {});

// A key as it may go into a header: trimmed of white space and line breaks; nothing when that
// leaves nothing or when the key holds a control character (CR, LF, ...).
std::optional<QByteArray> headerSafeKey(const QString& key);

} // namespace velka
