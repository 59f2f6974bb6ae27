// The Whisper tokenizer. The first byte picks the mode:
//   even: the rest is a tokenizer.json; reading it either succeeds or throws WhisperModelError,
//         and a tokenizer that loads encodes and decodes a short text without failing;
//   odd:  the rest is UTF-8 text for a complete byte-level vocabulary, where encode -> decode is
//         the identity on any valid text and encoding never yields a control token.

#include "FuzzSupport.h"

#include "ondevice/whisper/WhisperError.h"
#include "ondevice/whisper/WhisperTokenizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velka::whisper;

namespace {

// All 256 byte symbols (GPT-2's printable mapping), a few merges and the control tokens.
const WhisperTokenizer& byteLevelTokenizer()
{
    static const WhisperTokenizer tokenizer = [] {
        QJsonObject vocab;
        int next = 0;
        auto symbolOf = [](int b) {
            const bool direct = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            return direct ? b : -1;
        };
        int extra = 0;
        for (int b = 0; b < 256; ++b) {
            const int direct = symbolOf(b);
            const char32_t cp = direct >= 0 ? char32_t(direct) : char32_t(256 + extra++);
            vocab.insert(QString::fromUcs4(&cp, 1), next++);
        }
        const QString space = QString(QChar(0x120)); // the symbol of byte 0x20
        QJsonArray merges;
        for (const auto& [a, b] : {std::pair{space, QStringLiteral("t")}, {QStringLiteral("h"), QStringLiteral("e")},
                                   {space + QLatin1Char('t'), QStringLiteral("he")}}) {
            merges.append(a + QLatin1Char(' ') + b);
            vocab.insert(a + b, next++);
        }
        QJsonArray added;
        for (const char* special : {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|transcribe|>",
                                    "<|translate|>", "<|notimestamps|>"}) {
            added.append(QJsonObject{{"id", next}, {"content", QString::fromLatin1(special)}, {"special", true}});
            vocab.insert(QString::fromLatin1(special), next++);
        }
        const QJsonObject model{{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}};
        return WhisperTokenizer::fromJson(QJsonDocument(QJsonObject{{"model", model}, {"added_tokens", added}}).toJson());
    }();
    return tokenizer;
}

} // namespace

void velka::fuzz::prepareTarget()
{
    byteLevelTokenizer();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velka::fuzz::initialize();
    if (size == 0)
        return 0;
    const QByteArray rest = velka::fuzz::bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        try {
            const auto tokenizer = WhisperTokenizer::fromJson(rest);
            const auto ids = tokenizer.encode(QStringLiteral(" the quick fox"));
            tokenizer.decode(ids, true);
            FUZZ_CHECK(tokenizer.firstSpecialTokenId() >= 0);
        } catch (const WhisperModelError&) {
        }
        return 0;
    }
    const auto& tokenizer = byteLevelTokenizer();
    // Any bytes decode to valid text (malformed sequences become U+FFFD).
    const QString text = QString::fromUtf8(rest);
    const auto ids = tokenizer.encode(text);
    for (int id : ids)
        FUZZ_CHECK(id >= 0 && id < tokenizer.firstSpecialTokenId());
    FUZZ_CHECK(tokenizer.decode(ids) == text);
    return 0;
}
