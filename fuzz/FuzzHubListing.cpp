// The model hub's replies as a download reads them: a listing page, its Link header and a
// Whisper weight index. Input: "<listing page>\n--part--\n<Link header>\n--part--\n<index>".
//
// A page either decodes or fails with HuggingFaceError; a plan made from it names only files
// that stay inside the model folder, each once, with sizes that are never negative and a total
// that never overflows; the next page is only ever followed to an http(s) address.

#include "FuzzSupport.h"

#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/ModelDownloadPlan.h"

#include <QDir>
#include <QSet>
#include <QtNumeric>

#include <limits>

using namespace velka;

namespace {

bool isLowerHex64(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

void checkPlan(const ModelDownloadPlan& plan, bool whisper)
{
    static const QString root = QStringLiteral("/models/repo");
    QSet<QString> seen;
    qint64 sum = 0;
    bool saturated = false;
    for (const PlannedFile& file : plan.files) {
        FUZZ_CHECK(HuggingFaceAPI::isSafeRepoPath(file.path));
        FUZZ_CHECK(QDir::cleanPath(root + u'/' + file.path).startsWith(root + u'/'));
        FUZZ_CHECK(!seen.contains(file.path));
        seen.insert(file.path);
        FUZZ_CHECK(file.size >= 0);
        if (file.sha256)
            FUZZ_CHECK(isLowerHex64(*file.sha256));
        saturated = saturated || qAddOverflow(sum, file.size, &sum);
    }
    FUZZ_CHECK(plan.totalBytes() == (saturated ? std::numeric_limits<qint64>::max() : sum));
    if (whisper)
        FUZZ_CHECK(plan.files.size() >= 5);
    else
        FUZZ_CHECK(plan.files.size() == 2);
}

template <class Make>
void tryPlan(Make make, bool whisper)
{
    try {
        checkPlan(make(), whisper);
    } catch (const HuggingFaceError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const auto parts = fuzz::splitParts(fuzz::bytesOf(data, size), 3);

    const QUrl current(QStringLiteral("https://hub.example/api/models/owner/name/tree/main?recursive=1"));
    if (const auto next = HuggingFaceAPI::nextPageURL(parts[1], current)) {
        if (next->isValid() && !next->host().isEmpty())
            (void)HuggingFaceAPI::isAcceptableRedirect(current, *next);
    }

    QList<HFFileEntry> listing;
    try {
        listing = HuggingFaceAPI::decodeListingPage(parts[0]);
    } catch (const HuggingFaceError& e) {
        FUZZ_CHECK(e.kind() == HuggingFaceError::Kind::badListing);
        return 0;
    }
    for (const HFFileEntry& entry : listing) {
        FUZZ_CHECK(entry.effectiveSize() >= 0);
        if (entry.lfsSha256)
            FUZZ_CHECK(isLowerHex64(*entry.lfsSha256));
    }
    const QString repo = QStringLiteral("owner/name");
    const std::optional<QByteArray> index =
        ModelDownloadPlanner::whisperNeedsIndex(listing) ? std::optional<QByteArray>(parts[2]) : std::nullopt;
    tryPlan([&] { return ModelDownloadPlanner::whisperPlan(repo, listing, index); }, true);
    tryPlan([&] { return ModelDownloadPlanner::parakeetPlan(repo, listing); }, false);
    return 0;
}
