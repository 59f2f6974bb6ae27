#pragma once

// Azure Speech is reached through a region or through a custom endpoint the user enters. This
// is the one resolution of the two stored values into a service base address, used by the batch
// engine, the preflight, the key check and the realtime session.

#include <QString>

#include <optional>
#include <variant>

namespace velka {

class UserDefaults;

struct AzureSpeechEndpointResolution {
    struct Resolved {
        QString baseURL; // no trailing slash
        bool usesCustomEndpoint = false;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };
    struct InvalidEndpoint {
        QString text; // the address that failed to normalize
        friend bool operator==(const InvalidEndpoint&, const InvalidEndpoint&) = default;
    };
    struct MissingRegion {
        friend bool operator==(const MissingRegion&, const MissingRegion&) = default;
    };

    std::variant<Resolved, InvalidEndpoint, MissingRegion> value;

    static AzureSpeechEndpointResolution resolved(QString baseURL, bool usesCustomEndpoint)
    {
        return {Resolved{std::move(baseURL), usesCustomEndpoint}};
    }
    static AzureSpeechEndpointResolution invalidEndpoint(QString text) { return {InvalidEndpoint{std::move(text)}}; }
    static AzureSpeechEndpointResolution missingRegion() { return {MissingRegion{}}; }

    const Resolved* asResolved() const { return std::get_if<Resolved>(&value); }
    const InvalidEndpoint* asInvalidEndpoint() const { return std::get_if<InvalidEndpoint>(&value); }
    bool isMissingRegion() const { return std::holds_alternative<MissingRegion>(value); }

    friend bool operator==(const AzureSpeechEndpointResolution&, const AzureSpeechEndpointResolution&) = default;
};

class AzureSpeechSettings {
public:
    AzureSpeechSettings() = delete;

    static QString regionKey() { return QStringLiteral("models.azureSpeech.region"); }
    static QString endpointKey() { return QStringLiteral("models.azureSpeech.endpoint"); }
    // Host of the regional endpoints: "https://<region>." followed by this.
    static QString regionalHostSuffix() { return QStringLiteral("api.cognitive.microsoft.com"); }

    // The stored texts, unchanged (not trimmed); none when absent. The default store is the
    // standard user defaults.
    static std::optional<QString> loadRegion(const UserDefaults* defaults = nullptr);
    static std::optional<QString> loadEndpoint(const UserDefaults* defaults = nullptr);

    // Trimmed, trailing slashes removed; none unless it parses as an absolute address with a
    // scheme and a host. No scheme is ever added.
    static std::optional<QString> normalizeEndpoint(const QString& text);

    // A non-blank custom endpoint always wins (an invalid one is reported, the region is not a
    // fallback); otherwise the region builds "https://<region lower-cased>.<suffix>". A region is
    // a single host label: anything outside [A-Za-z0-9-] makes the built address invalid, so the
    // key can never be sent to a host the region text smuggles in.
    static AzureSpeechEndpointResolution resolveEndpoint(const std::optional<QString>& region,
                                                         const std::optional<QString>& customEndpoint);

    static bool isValidRegion(const QString& trimmedRegion);
};

} // namespace velka
