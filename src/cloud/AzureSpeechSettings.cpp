#include "cloud/AzureSpeechSettings.h"

#include "core/runtime/UserDefaults.h"

#include <QRegularExpression>
#include <QUrl>

namespace velka {

std::optional<QString> AzureSpeechSettings::loadRegion(const UserDefaults* defaults)
{
    return (defaults ? *defaults : FileUserDefaults::standard()).stringValue(regionKey());
}

std::optional<QString> AzureSpeechSettings::loadEndpoint(const UserDefaults* defaults)
{
    return (defaults ? *defaults : FileUserDefaults::standard()).stringValue(endpointKey());
}

std::optional<QString> AzureSpeechSettings::normalizeEndpoint(const QString& text)
{
    QString candidate = text.trimmed();
    while (candidate.endsWith(QLatin1Char('/'))) {
        candidate.chop(1);
    }
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return candidate;
}

bool AzureSpeechSettings::isValidRegion(const QString& trimmedRegion)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+$"));
    return pattern.match(trimmedRegion).hasMatch();
}

AzureSpeechEndpointResolution AzureSpeechSettings::resolveEndpoint(const std::optional<QString>& region,
                                                                   const std::optional<QString>& customEndpoint)
{
    const QString custom = customEndpoint.value_or(QString()).trimmed();
    if (!custom.isEmpty()) {
        if (auto normalized = normalizeEndpoint(custom)) {
            return AzureSpeechEndpointResolution::resolved(*normalized, true);
        }
        return AzureSpeechEndpointResolution::invalidEndpoint(custom);
    }
    const QString trimmedRegion = region.value_or(QString()).trimmed();
    if (trimmedRegion.isEmpty()) {
        return AzureSpeechEndpointResolution::missingRegion();
    }
    const QString candidate =
        QStringLiteral("https://") + trimmedRegion.toLower() + QLatin1Char('.') + regionalHostSuffix();
    if (!isValidRegion(trimmedRegion)) {
        return AzureSpeechEndpointResolution::invalidEndpoint(candidate);
    }
    if (auto normalized = normalizeEndpoint(candidate)) {
        return AzureSpeechEndpointResolution::resolved(*normalized, false);
    }
    return AzureSpeechEndpointResolution::invalidEndpoint(candidate);
}

} // namespace velka
