#pragma once

// The History undo's file restore, kept apart from the model's headers: the History services'
// own declarations come with it.

#include <QString>

namespace velka {

// Moves the stashed file back to `destination`; never replaces a file there. Throws the History
// services' HistoryDeletionError ("… is missing.", "A file already exists …") or the file
// store's error.
void restoreStashedHistoryItem(const QString& stashPath, const QString& destination);

} // namespace velka
