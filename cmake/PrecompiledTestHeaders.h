// What the test programs and their support libraries add to the headers every file includes.
#include "PrecompiledHeaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
