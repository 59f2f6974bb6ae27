#pragma once

// Shared pieces of the fuzz targets: one private scratch folder per process, a check that stops
// the run with a message (so libFuzzer keeps the input as a crash), and quiet logging.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velka::fuzz {

// Sets up the process once (Qt application object, silent log handler); safe to call per input.
void initialize();

// A target may define this to do its expensive one-time setup before the first input, so the
// per-input time limit of a campaign measures the reader, not the setup.
[[gnu::weak]] void prepareTarget();

// A private folder that lives as long as the process.
const QString& scratchFolder();

// Writes `bytes` to `name` inside the scratch folder and returns the full path.
QString writeScratchFile(const QString& name, const QByteArray& bytes);

// Removes every file of the scratch folder.
void clearScratchFolder();

[[noreturn]] void fail(const char* file, int line, const char* condition);

QByteArray bytesOf(const uint8_t* data, size_t size);

// Splits an input into `count` parts at a fixed separator line; missing parts are empty.
// Lets one input describe several files (a model folder, a text and its vocabulary).
std::vector<QByteArray> splitParts(const QByteArray& input, int count);

inline constexpr char kPartSeparator[] = "\n--part--\n";

// No lone surrogate: the text can be written as UTF-8 and read back unchanged.
bool isValidUtf16(const QString& text);

} // namespace velka::fuzz

// A property that must hold for every input; a failure aborts like a crash.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition))                                                                        \
            ::velka::fuzz::fail(__FILE__, __LINE__, #condition);                                 \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
