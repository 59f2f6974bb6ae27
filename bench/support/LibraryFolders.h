#pragma once

// The libraries benchmarks compare: empty, and large (10,000 recordings, half WAV and half M4A,
// each with its transcript record, and 2,000 Inbox items naming them, every tenth a stack of
// three), generated in a temporary folder.

namespace velka::bench {

enum class LibrarySize { empty = 0, large = 1 };

// Makes the library on first use and points the application's data folder at it.
void useLibrary(LibrarySize size);

// Writes the large library into the application's data folder as it is now.
void writeLargeLibrary();

} // namespace velka::bench
