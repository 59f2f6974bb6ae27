#include "text/TextLogging.h"

namespace velka {
VELKA_DEFINE_LOG(lcText, "Text")
}
