// The safetensors reader and the shard index. The first byte picks the mode:
//   even: the rest is one model.safetensors file;
//   odd:  the rest is "<index json>\n--part--\n<a.safetensors>\n--part--\n<b.safetensors>",
//         the folder of a sharded model.
// Whatever the bytes, opening either fails with ModelFileError or gives tensors whose byte
// ranges lie inside the file and agree with their shapes; each tensor converts to floats.

#include "FuzzSupport.h"

#include "ondevice/inference/InferenceError.h"
#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/SafeTensors.h"

#include <QFileInfo>

using namespace velka::inference;

namespace {

void checkTensor(const TensorView& view, qint64 fileBytes)
{
    const int64_t elements = view.elementCount();
    FUZZ_CHECK(elements >= 0);
    FUZZ_CHECK(view.bytes <= size_t(fileBytes));
    if (view.dtype == TensorDType::Other)
        return;
    FUZZ_CHECK(view.bytes == size_t(elements) * size_t(dtypeSize(view.dtype)));
    const auto values = toFloatVector(view);
    FUZZ_CHECK(values.size() == size_t(elements));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velka::fuzz::initialize();
    if (size == 0)
        return 0;
    velka::fuzz::clearScratchFolder();
    const QByteArray rest = velka::fuzz::bytesOf(data + 1, size - 1);
    try {
        if (data[0] % 2 == 0) {
            const QString path = velka::fuzz::writeScratchFile(QStringLiteral("model.safetensors"), rest);
            const auto file = SafeTensorsFile::open(path);
            for (const auto& [name, view] : file->tensors()) {
                FUZZ_CHECK(name == view.name);
                checkTensor(view, rest.size());
            }
        } else {
            const auto parts = velka::fuzz::splitParts(rest, 3);
            velka::fuzz::writeScratchFile(QStringLiteral("model.safetensors.index.json"), parts[0]);
            velka::fuzz::writeScratchFile(QStringLiteral("a.safetensors"), parts[1]);
            velka::fuzz::writeScratchFile(QStringLiteral("b.safetensors"), parts[2]);
            const auto store = TensorStore::openFolder(velka::fuzz::scratchFolder());
            for (const char* name : {"x", "y", "model.x", "model.y"}) {
                if (const TensorView* view = store->find(name))
                    checkTensor(*view, std::max(parts[1].size(), parts[2].size()));
            }
        }
    } catch (const ModelFileError&) {
    }
    return 0;
}
