#pragma once

#include "ondevice/inference/PackedMatrix.h"
#include "ondevice/inference/SafeTensors.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velka::inference {

class PackedWeightMapping;
class PackedWeightWriter;

// A model's packed weight matrices kept in a file and mapped, so they sit in clean file pages the
// system can drop and read again under memory pressure, not in anonymous memory it never can
// (there may be no swap).
//
// A load that finds no usable file packs the matrices into memory, as fast as packing ever is, and
// then writes them to a new file beside the cache: on a thread of the lowest priority
// (commitInBackground), a few MB at a time with each piece on the disk before the next is written,
// so dirty pages never pile up and the model runs from memory at full speed meanwhile. The new
// file gets its table of matrices and its footer (the layout version, the size and modification
// time of every source file, a mark saying it is unfinished) before any matrix; it takes the
// cache's name in one rename only once every byte of it is on the disk, is then mapped, and is
// handed to the caller, who moves the matrices onto its pages (PackedWeightMapping::relocate) and
// so frees the memory. A write cut short (the
// process ended, the model was released) leaves the new file with a record of how much of it is on
// the disk: the next load that packs the same weights finishes it instead of starting over.
//
// Later loads map the matrices of the complete file. A file that is missing, truncated, malformed,
// of another layout version or made from other sources is never used: the matrices are packed
// again and a new file replaces it. When no file can be written (no room, no folder) the matrices
// simply stay in memory.
class PackedWeightFile {
public:
    // The cache file `path` for weights packed from the files `sources`.
    PackedWeightFile(QString path, QStringList sources);
    ~PackedWeightFile();
    PackedWeightFile(const PackedWeightFile&) = delete;
    PackedWeightFile& operator=(const PackedWeightFile&) = delete;

    // The packed form of the row-major tensor `view` [rows x cols] saved under `name`: mapped from
    // the cache when it holds that matrix, else packed into memory (and noted for the new file).
    PackedMatrix matrix(const std::string& name, const TensorView& view, int rows, int cols);

    // Told the new file once it is in place and mapped, so the caller can move its matrices onto it.
    using Committed = std::function<void(const PackedWeightMapping&)>;
    // After the last matrix. When the matrices came from the cache: drops the file if it lacked one
    // of them, and returns whether it held them all. Otherwise writes the new file and makes it the
    // cache before returning, then calls `committed` (on this thread); returns whether it did.
    bool commit(const Committed& committed = {});
    // As commit(), but the new file is written on a thread of its own at the lowest priority and
    // `committed` is called on that thread. Returns the write's handle; null when nothing is to be
    // written (the matrices came from the cache, or no file can be written).
    std::shared_ptr<PackedWeightWriter> commitInBackground(Committed committed = {});

    // Whether the matrices came from an existing cache file.
    bool reused() const { return m_reading != nullptr; }

    // The cache file for a model whose weights are in `weightsPath`: in the user's cache folder
    // (XDG_CACHE_HOME, else ~/.cache), named by the weights' absolute path and `kind`.
    static QString cachePathFor(const QString& weightsPath, const QString& kind);
    // The folder of the cache files.
    static QString cacheFolder();
    // Removes the cache file `path` and every unfinished new file of it, after stopping this
    // process's writing of them (a write another process runs can no longer put its file in
    // place). Call from a worker: it waits for such a write to stop.
    static void remove(const QString& path);
    // Removes, in `folder`, the cache files made from weights that are gone, and the unfinished new
    // files no load can finish (their weights are gone or changed, or they are not readable as
    // such). A file whose weights cannot be looked at (no permission, a file system that is not
    // mounted) is left alone, as is a file a load is writing. Returns how many files went.
    static int removeOrphans(const QString& folder);

    // The layout version: a change to how matrices are packed or stored changes it, and files of
    // another version are packed again.
    static constexpr uint32_t kLayoutVersion = 1;

    struct Entry {
        TensorDType dtype = TensorDType::F32;
        int rows = 0, cols = 0;
        uint64_t offset = 0, bytes = 0;
    };

private:
    struct Unfinished;
    struct Piece {
        Entry entry;
        const void* data = nullptr;
        std::weak_ptr<void> storage;
    };

    bool openExisting();
    void startNewFile();
    std::shared_ptr<PackedWeightWriter> prepareWrite(Committed committed);
    QString sourceIdentity() const;

    QString m_path;
    QStringList m_sources;
    std::shared_ptr<void> m_reading; // the whole existing file, mapped
    std::map<std::string, Entry> m_entries;
    bool m_stale = false; // the existing file lacked a matrix asked for
    std::unique_ptr<Unfinished> m_writing;
    uint64_t m_writeEnd = 0;
    std::map<std::string, Entry> m_written;
    std::vector<Piece> m_pieces; // in file order
};

// The write of a new cache file on a thread of its own. Dropping the handle leaves it running.
// When the process ends, running writes are stopped (each within one piece) and waited for.
class PackedWeightWriter {
public:
    ~PackedWeightWriter();

    // Stops the write at its next piece; what is on the disk by then stays for the next load to
    // finish. Returns at once.
    void stop();

    struct Outcome {
        bool committed = false;     // the file is the cache now
        uint64_t resumedFrom = 0;   // bytes of matrices an earlier write had put on the disk
        uint64_t bytesWritten = 0;  // bytes of matrices this write put there
    };
    // Waits for the write to end (tests and benchmarks).
    Outcome wait();
    // Whether the write ended (the matrices handed over, if it was committed).
    bool finished() const;
    // Bytes of matrices written so far.
    uint64_t bytesWritten() const;

    struct Job;
    explicit PackedWeightWriter(std::shared_ptr<Job> job);

private:
    friend class PackedWeightFile;
    std::shared_ptr<Job> m_job;
};

// A new cache file in place, mapped.
class PackedWeightMapping {
public:
    // Moves `m` onto the file's copy of its bytes when it is one of the matrices the file was
    // written from (the very same memory); returns whether it did. The caller makes sure nothing
    // reads `m` meanwhile.
    bool relocate(PackedMatrix& m) const;
    // How many matrices the file holds.
    size_t matrices() const { return m_placed.size(); }

private:
    friend struct PackedWeightWriter::Job;
    struct Placed {
        PackedWeightFile::Entry entry;
        std::weak_ptr<void> storage;
    };
    std::shared_ptr<void> m_mapping;
    std::map<const void*, Placed> m_placed; // by the matrix's address in memory
};

// While one lives (a transcription a user waits for runs), background writes of cache files hold
// off between pieces, so the transcription has the machine to itself; they go on once none lives.
class ForegroundInference {
public:
    ForegroundInference();
    ~ForegroundInference();
    ForegroundInference(const ForegroundInference&) = delete;
    ForegroundInference& operator=(const ForegroundInference&) = delete;
};

// Reads every page of [data, data + bytes) once, so later reads find them mapped and touched:
// a fresh mapping's first touch of each page is costly. Stops early when `stop` turns true.
void touchPages(const void* data, size_t bytes, const std::atomic<bool>* stop = nullptr);

} // namespace velka::inference
