#include "cloud/CloudProviderEndpoints.h"

namespace velka {

const CloudProviderEndpoints& CloudProviderEndpoints::publicHosts()
{
    static const CloudProviderEndpoints hosts{
        QUrl(QStringLiteral("https://api.openai.com")),
        QUrl(QStringLiteral("https://api.groq.com")),
        QUrl(QStringLiteral("https://api.mistral.ai")),
        QUrl(QStringLiteral("https://api.deepgram.com")),
        QUrl(QStringLiteral("https://api.assemblyai.com")),
        QUrl(QStringLiteral("https://api.elevenlabs.io")),
        QStringLiteral("api.cognitive.microsoft.com"),
    };
    return hosts;
}

} // namespace velka
