#include "dictation/DictationStatusKinds.h"

namespace velka {

bool isBusyStatus(const DictationStatus& status)
{
    using K = DictationStatus::Kind;
    switch (status.kind()) {
    case K::starting:
    case K::transcribing:
    case K::transforming:
    case K::inserting:
        return true;
    default:
        return false;
    }
}

} // namespace velka
