#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velka::whisper {

// The ids of Whisper's control tokens, read from the tokenizer's added tokens by their text.
struct WhisperSpecialTokens {
    int endOfText = -1;
    int startOfTranscript = -1;
    int translate = -1;
    int transcribe = -1;
    int startOfLm = -1;
    int startOfPrevious = -1;
    int noSpeech = -1;
    int noTimestamps = -1;
    int timestampBegin = -1; // -1 when the vocabulary has no timestamp tokens
    // Language codes ("en", "de", ...) and their token ids, in id order.
    std::vector<std::pair<QString, int>> languages;

    std::optional<int> languageToken(const QString& code) const;
    QString languageCode(int token) const;
};

// The byte-level BPE tokenizer of a Whisper model, read from tokenizer.json: GPT-2 pre-split,
// byte-to-unicode mapping, ranked merges, plus the added (special) tokens.
class WhisperTokenizer {
public:
    static WhisperTokenizer fromJson(const QByteArray& json);

    // Ordinary text only: control-token texts inside `text` are encoded as plain characters, so
    // user text can never inject a control token.
    std::vector<int> encode(const QString& text) const;
    // Concatenates the tokens' bytes and decodes them as UTF-8; special tokens are left out
    // unless `keepSpecial`.
    QString decode(const std::vector<int>& ids, bool keepSpecial = false) const;

    // The lowest id among the special added tokens; ids at or above it are control tokens.
    int firstSpecialTokenId() const { return m_firstSpecial; }
    int vocabularySize() const { return int(m_idToToken.size()); }
    std::optional<int> tokenId(const std::string& tokenText) const;
    const WhisperSpecialTokens& special() const { return m_special; }

    // GPT-2 pre-split of `text` into pieces (exposed for tests).
    static std::vector<QString> preSplit(const QString& text);

private:
    std::vector<int> bpe(const std::string& mappedWord) const;

    std::unordered_map<std::string, int> m_vocab;
    std::vector<std::string> m_idToToken;
    std::vector<bool> m_isSpecial;
    std::unordered_map<std::string, int> m_mergeRanks;
    int m_firstSpecial = -1;
    WhisperSpecialTokens m_special;
};

} // namespace velka::whisper
