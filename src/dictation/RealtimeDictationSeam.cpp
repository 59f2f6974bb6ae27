#include "dictation/RealtimeDictationSeam.h"

namespace velka {

RealtimeDictationSeam::~RealtimeDictationSeam() = default;

} // namespace velka
