// The manifest a model folder carries ("velka-model.json"), read as the installed-model lookup
// reads it: a file either yields no manifest or one that survives being written and read back
// unchanged.

#include "FuzzSupport.h"

#include "core/runtime/Json.h"
#include "ondevice/LocalModelManifest.h"

#include <QDir>

using namespace velka;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::clearScratchFolder();
    const QString fileName = QString::fromUtf16(LocalModelManifestStore::kFileName);
    fuzz::writeScratchFile(fileName, fuzz::bytesOf(data, size));
    const auto manifest = LocalModelManifestStore::readManifest(fuzz::scratchFolder());
    if (!manifest)
        return 0;
    FUZZ_CHECK(manifest->installedAt.isValid());

    const auto again = LocalModelManifest::fromJson(manifest->toJson());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *manifest);

    // Through the file as the download writes it.
    QDir(fuzz::scratchFolder()).remove(fileName);
    LocalModelManifestStore::writeManifest(*manifest, fuzz::scratchFolder());
    const auto reread = LocalModelManifestStore::readManifest(fuzz::scratchFolder());
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *manifest);
    return 0;
}
