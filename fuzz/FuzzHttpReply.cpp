// The HTTP/1.x reply reader of the cloud requests, on whatever bytes a server sends. The first
// byte picks the size of the pieces the rest arrives in (as a network would cut it); the second
// says whether the request was a HEAD. Properties: the outcome does not depend on how the bytes
// were cut, a complete reply has a status of the classes 1xx to 5xx and a body within the cap, and a reply
// that does not start like HTTP fails as a bad server response.

#include "FuzzSupport.h"

#include "cloud/CloudHttpConnection.h"

using namespace velka;

namespace {

constexpr qint64 kCap = 64 * 1024;

struct Result {
    HttpReplyReader::State state;
    std::optional<CloudTransportErrorCode> error;
    int status = 0;
    HttpReplyReader::Headers headers;
    QByteArray body;
    bool operator==(const Result&) const = default;
};

Result read(const QByteArray& method, const QByteArray& bytes, qsizetype piece)
{
    HttpReplyReader reader(method, kCap);
    for (qsizetype at = 0; at < bytes.size() && reader.state() == HttpReplyReader::State::needMore; at += piece)
        reader.feed(bytes.mid(at, piece));
    reader.closed();
    return {reader.state(), reader.error(), reader.statusCode(), reader.headers(), reader.body()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    if (size < 2)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const QByteArray method = data[1] % 2 ? QByteArray("HEAD") : QByteArray("POST");
    const QByteArray bytes = fuzz::bytesOf(data + 2, size - 2);

    const Result whole = read(method, bytes, qMax<qsizetype>(1, bytes.size()));
    const Result cut = read(method, bytes, piece);
    FUZZ_CHECK(whole == cut);
    FUZZ_CHECK(whole.state != HttpReplyReader::State::needMore);
    if (whole.state == HttpReplyReader::State::complete) {
        FUZZ_CHECK(whole.status >= 100 && whole.status <= 599);
        FUZZ_CHECK(whole.body.size() <= kCap);
        FUZZ_CHECK(bytes.startsWith("HTTP/1."));
        if (method == "HEAD")
            FUZZ_CHECK(whole.body.isEmpty());
    } else {
        FUZZ_CHECK(whole.error.has_value());
        if (!bytes.isEmpty() && !QByteArray("HTTP/").startsWith(bytes.left(5)))
            FUZZ_CHECK(*whole.error == CloudTransportErrorCode::badServerResponse);
    }
    return 0;
}
