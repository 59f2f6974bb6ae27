// The installed-model lookup's test of a Whisper model folder, which runs on every refresh over
// whatever the models folder holds. The first byte picks the mode:
//   even: the rest is model.safetensors;
//   odd:  the rest is "<model.safetensors.index.json>\n--part--\n<a.safetensors>\n--part--\n<b.safetensors>".
// A weights file counts as complete only at its exact length: one byte fewer (an interrupted
// download) or one more never counts. The folder test agrees with the file test.

#include "FuzzSupport.h"

#include "ondevice/InstalledModelLookup.h"

#include <QFile>

using namespace velka;

namespace {

bool completeWithLength(const QByteArray& bytes, qsizetype length)
{
    QByteArray changed = bytes.left(length);
    if (length > bytes.size())
        changed.append(char(0));
    return InstalledModelLookup::isCompleteSafetensorsFile(
        fuzz::writeScratchFile(QStringLiteral("changed.bin"), changed));
}

bool checkedComplete(const QByteArray& bytes, const QString& name)
{
    const bool complete = InstalledModelLookup::isCompleteSafetensorsFile(fuzz::writeScratchFile(name, bytes));
    if (complete) {
        FUZZ_CHECK(!completeWithLength(bytes, bytes.size() - 1));
        FUZZ_CHECK(!completeWithLength(bytes, bytes.size() + 1));
    }
    return complete;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    if (size == 0)
        return 0;
    fuzz::clearScratchFolder();
    const QString folder = fuzz::scratchFolder();
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"})
        fuzz::writeScratchFile(QString::fromLatin1(name), "{}");
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const bool complete = checkedComplete(rest, QStringLiteral("model.safetensors"));
        fuzz::clearScratchFolder();
        for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"})
            fuzz::writeScratchFile(QString::fromLatin1(name), "{}");
        fuzz::writeScratchFile(QStringLiteral("model.safetensors"), rest);
        FUZZ_CHECK(InstalledModelLookup::isWhisperKitModelPresent(folder) == complete);
    } else {
        const auto parts = fuzz::splitParts(rest, 3);
        checkedComplete(parts[1], QStringLiteral("a.safetensors"));
        checkedComplete(parts[2], QStringLiteral("b.safetensors"));
        QFile::remove(folder + QStringLiteral("/changed.bin"));
        fuzz::writeScratchFile(QStringLiteral("model.safetensors.index.json"), parts[0]);
        (void)InstalledModelLookup::isWhisperKitModelPresent(folder);
    }
    return 0;
}
