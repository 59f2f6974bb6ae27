#pragma once

// File listing shared by the JSON stores of the application folders.

#include <QFileInfo>
#include <QList>
#include <QString>

#include <optional>

namespace velka::storefiles {

// The direct, visible entries of `folder` sorted by name, or no value when the folder cannot
// be listed.
std::optional<QList<QFileInfo>> listVisibleEntries(const QString& folder);

// True for a regular file (or a link to one) whose last extension is "json" in any case.
bool isJsonFile(const QFileInfo& entry);

} // namespace velka::storefiles
