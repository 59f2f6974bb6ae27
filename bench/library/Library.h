#pragma once

// The libraries the benchmarks of this folder compare: empty, and large (10,000 recordings, half
// WAV and half M4A, each with its transcript record, and 2,000 Inbox items naming them, every
// tenth a stack of three), generated in a temporary folder.

#include <chrono>
#include <functional>

namespace velka::bench {

enum class LibrarySize { empty = 0, large = 1 };

// Makes the library on first use and points the application's data folder at it.
void useLibrary(LibrarySize size);

// Polls `condition` without waiting for events (work done on other threads may post nothing to
// this one); false when `limit` passes first.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace velka::bench
