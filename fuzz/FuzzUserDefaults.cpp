// The preferences file: whatever it holds, loading never fails, and every value it accepts
// survives being written and read back with its type.

#include "FuzzSupport.h"

#include "core/runtime/UserDefaults.h"

#include <QFile>

#include <cmath>

using namespace velka;

namespace {

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (UserDefaults::typeOf(a) != UserDefaults::typeOf(b))
        return false;
    if (a.typeId() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::clearScratchFolder();
    const QString path = fuzz::writeScratchFile(QStringLiteral("defaults.json"), fuzz::bytesOf(data, size));
    QHash<QString, QVariant> loaded;
    {
        FileUserDefaults first(path);
        for (const QString& key : first.keys())
            loaded.insert(key, first.value(key));
        // A file that did not read as ours is kept aside, never lost.
        FUZZ_CHECK(first.corruptBackupPath().isEmpty() || QFile::exists(first.corruptBackupPath()));
    }
    fuzz::writeScratchFile(QStringLiteral("defaults.json"), FileUserDefaults::encode(loaded));
    FileUserDefaults second(path);
    FUZZ_CHECK(second.corruptBackupPath().isEmpty());
    FUZZ_CHECK(second.keys().size() == loaded.size());
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
        FUZZ_CHECK(sameValue(second.value(it.key()), it.value()));
    return 0;
}
