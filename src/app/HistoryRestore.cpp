#include "app/HistoryRestore.h"

#include "dictation/DictationFileStore.h"
#include "dictation/HistoryServices.h"

namespace velka {

void restoreStashedHistoryItem(const QString& stashPath, const QString& destination)
{
    HistoryServices::restoreStashedItem(LiveDictationFileStore::shared(), stashPath, destination);
}

} // namespace velka
