#pragma once

// Which insertion method an application gets: the user's override, else the built-in default
// (defaultInsertionProfiles()), else `both`. Overrides that equal the default are not kept.

#include "input/model/TextInsertionMethod.h"

#include <QString>

#include <optional>

namespace velka {

class RecordingHost;

namespace InsertionProfiles {

TextInsertionMethod builtInDefault(const QString& bundleIdentifier);
TextInsertionMethod insertionMethod(const TextInsertionProfiles& overrides,
                                    const std::optional<QString>& bundleIdentifier);

// Records the choice on the host (dropping an override equal to the default) and persists it.
void setInsertionProfile(RecordingHost& host, const QString& bundleIdentifier, TextInsertionMethod method);
// Removes the override, if any, and persists; nothing is written when there is none.
void clearInsertionProfile(RecordingHost& host, const QString& bundleIdentifier);
// A failed write is logged; the published profiles keep their new value.
void persistInsertionProfiles(RecordingHost& host);

} // namespace InsertionProfiles

} // namespace velka
