#pragma once

#include "ondevice/inference/PackedMatrix.h"
#include "ondevice/inference/SafeTensors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace velka::inference {

// A model's packed weight matrices kept in a file and mapped, so they sit in clean file pages the
// system can drop and read again under memory pressure, not in anonymous memory it never can
// (there may be no swap). The first load packs each matrix straight into a new file; commit()
// then writes a table of the matrices and a footer naming the layout version and the size and
// modification time of every source file, and moves the file into place in one rename. Later
// loads map the matrices the table names. A file that is missing, truncated, malformed, of
// another layout version or made from other sources is never used: the matrices are packed again
// and a new file replaces it. When no file can be written (no room, no folder) the matrices are
// packed into memory as before.
class PackedWeightFile {
public:
    // The cache file `path` for weights packed from the files `sources`.
    PackedWeightFile(QString path, QStringList sources);
    ~PackedWeightFile();
    PackedWeightFile(const PackedWeightFile&) = delete;
    PackedWeightFile& operator=(const PackedWeightFile&) = delete;

    // The packed form of the row-major tensor `view` [rows x cols] saved under `name`: mapped from
    // the cache when it holds that matrix, else packed (into the new file while one is written).
    PackedMatrix matrix(const std::string& name, const TensorView& view, int rows, int cols);
    // After the last matrix: makes the new file (if one was written) the cache, once its pages
    // are on the disk: before returning, or on a thread of its own while the model is in use.
    // Returns whether the cache holds (or, in the background, is to hold) every matrix asked for.
    enum class Sync { Now, InBackground };
    bool commit(Sync sync = Sync::Now);

    // Whether the matrices came from an existing cache file.
    bool reused() const { return m_reading != nullptr; }

    // The cache file for a model whose weights are in `weightsPath`: in the user's cache folder
    // (XDG_CACHE_HOME, else ~/.cache), named by the weights' absolute path and `kind`.
    static QString cachePathFor(const QString& weightsPath, const QString& kind);
    // The layout version: a change to how matrices are packed or stored changes it, and files of
    // another version are packed again.
    static constexpr uint32_t kLayoutVersion = 1;

    struct Entry {
        TensorDType dtype = TensorDType::F32;
        int rows = 0, cols = 0;
        uint64_t offset = 0, bytes = 0;
    };

private:
    bool openExisting();
    void removeAbandonedFiles() const;
    void dropWriting();
    QString sourceIdentity() const;

    QString m_path;
    QStringList m_sources;
    std::shared_ptr<void> m_reading; // the whole existing file, mapped
    std::map<std::string, Entry> m_entries;
    bool m_stale = false; // the existing file lacked a matrix asked for
    int m_writeFd = -1;
    QString m_writePath;
    uint64_t m_writeEnd = 0;
    std::map<std::string, Entry> m_written;
};

} // namespace velka::inference
