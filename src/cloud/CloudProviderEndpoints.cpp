#include "cloud/CloudProviderEndpoints.h"

namespace velka {

CloudProviderEndpoints CloudProviderEndpoints::allAt(const QUrl& base)
{
    CloudProviderEndpoints e;
    e.openAI = e.groq = e.mistral = e.elevenLabs = e.deepgram = e.assemblyAI = base;
    return e;
}

QUrl cloudURL(const QUrl& base, const QString& path, const std::optional<QString>& segment,
              const QList<std::pair<QString, QString>>& query)
{
    if (segment && (segment->isEmpty() || *segment == QLatin1String(".") || *segment == QLatin1String(".."))) {
        return QUrl();
    }
    QByteArray encoded = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (encoded.endsWith('/')) {
        encoded.chop(1);
    }
    encoded.append(QUrl::toPercentEncoding(path, "/"));
    if (segment) {
        encoded.append(QUrl::toPercentEncoding(*segment));
    }
    if (!query.isEmpty()) {
        encoded.append('?');
        bool first = true;
        for (const auto& [key, value] : query) {
            if (!first) {
                encoded.append('&');
            }
            first = false;
            encoded.append(QUrl::toPercentEncoding(key));
            encoded.append('=');
            encoded.append(QUrl::toPercentEncoding(value));
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::optional<QByteArray> headerSafeKey(const QString& key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : trimmed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return std::nullopt;
        }
    }
    return trimmed.toUtf8();
}

} // namespace velka
