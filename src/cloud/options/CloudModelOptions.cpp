#include "cloud/options/CloudModelOptions.h"
#include "cloud/options/ModelIdResolution.h"

// The option tables are constexpr data in the header; this file gives the folder its library.
