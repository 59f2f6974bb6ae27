#include "dictation/InsertionProfiles.h"

#include "dictation/RecordingHost.h"
#include "dictation/RecordingLogging.h"
#include "core/runtime/Error.h"

namespace velka::InsertionProfiles {

TextInsertionMethod builtInDefault(const QString& bundleIdentifier)
{
    return defaultInsertionProfiles().value(bundleIdentifier, TextInsertionMethod::both);
}

TextInsertionMethod insertionMethod(const TextInsertionProfiles& overrides,
                                    const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier) {
        return TextInsertionMethod::both;
    }
    if (const auto it = overrides.constFind(*bundleIdentifier); it != overrides.constEnd()) {
        return *it;
    }
    return builtInDefault(*bundleIdentifier);
}

void setInsertionProfile(RecordingHost& host, const QString& bundleIdentifier, TextInsertionMethod method)
{
    TextInsertionProfiles profiles = host.appInsertionProfiles();
    if (method == builtInDefault(bundleIdentifier)) {
        profiles.remove(bundleIdentifier);
    } else {
        profiles.insert(bundleIdentifier, method);
    }
    host.setAppInsertionProfiles(profiles);
    persistInsertionProfiles(host);
}

void clearInsertionProfile(RecordingHost& host, const QString& bundleIdentifier)
{
    TextInsertionProfiles profiles = host.appInsertionProfiles();
    if (!profiles.contains(bundleIdentifier)) {
        return;
    }
    profiles.remove(bundleIdentifier);
    host.setAppInsertionProfiles(profiles);
    persistInsertionProfiles(host);
}

void persistInsertionProfiles(RecordingHost& host)
{
    try {
        host.saveInsertionProfiles(host.appInsertionProfiles());
    } catch (...) {
        qCCritical(lcRecordingModel).noquote()
            << QStringLiteral("[Insert] failed to persist app profiles: %1").arg(errorMessage(std::current_exception()));
    }
}

} // namespace velka::InsertionProfiles
