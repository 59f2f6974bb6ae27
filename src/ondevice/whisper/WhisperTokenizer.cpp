#include "ondevice/whisper/WhisperTokenizer.h"

#include "ondevice/whisper/WhisperError.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <rapidjson/document.h>

#include <array>
#include <climits>

namespace velka::whisper {

namespace {

// GPT-2's reversible byte <-> printable code point table.
struct ByteTable {
    std::array<char32_t, 256> byteToChar{};
    std::unordered_map<char32_t, unsigned char> charToByte;

    ByteTable()
    {
        std::array<bool, 256> direct{};
        for (int b = '!'; b <= '~'; ++b)
            direct[b] = true;
        for (int b = 0xA1; b <= 0xAC; ++b)
            direct[b] = true;
        for (int b = 0xAE; b <= 0xFF; ++b)
            direct[b] = true;
        int extra = 0;
        for (int b = 0; b < 256; ++b) {
            byteToChar[b] = direct[b] ? char32_t(b) : char32_t(256 + extra++);
            charToByte[byteToChar[b]] = (unsigned char)b;
        }
    }
};

const ByteTable& byteTable()
{
    static const ByteTable table;
    return table;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Splits a UTF-8 string into its code points; stops at a malformed sequence (vocabulary strings
// come from a parsed JSON document, so they are valid).
std::vector<char32_t> codePoints(const std::string& s)
{
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = (unsigned char)s[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size())
            break;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | ((unsigned char)s[i + size_t(k)] & 0x3F);
        out.push_back(cp);
        i += size_t(len);
    }
    return out;
}

enum class CharClass { Letter, Number, Space, Other };

CharClass classify(char32_t c)
{
    if (QChar::isLetter(c))
        return CharClass::Letter;
    if (QChar::isNumber(c))
        return CharClass::Number;
    if (QChar::isSpace(c))
        return CharClass::Space;
    return CharClass::Other;
}

} // namespace

std::optional<int> WhisperSpecialTokens::languageToken(const QString& code) const
{
    for (const auto& [c, id] : languages) {
        if (c == code)
            return id;
    }
    return std::nullopt;
}

QString WhisperSpecialTokens::languageCode(int token) const
{
    for (const auto& [c, id] : languages) {
        if (id == token)
            return c;
    }
    return {};
}

std::vector<QString> WhisperTokenizer::preSplit(const QString& text)
{
    const QList<uint> ucs = text.toUcs4();
    const std::vector<char32_t> cps(ucs.begin(), ucs.end());
    const size_t n = cps.size();
    std::vector<QString> pieces;
    auto pushPiece = [&](size_t from, size_t to) {
        // Built code point by code point: QString::fromUcs4 treats a leading U+FEFF as a
        // byte-order mark and drops it, which would lose a character of the text.
        QString piece;
        piece.reserve(qsizetype(to - from));
        for (size_t k = from; k < to; ++k) {
            const char32_t cp = cps[k];
            if (QChar::requiresSurrogates(cp)) {
                piece.append(QChar(QChar::highSurrogate(cp)));
                piece.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                piece.append(QChar(char16_t(cp)));
            }
        }
        pieces.push_back(std::move(piece));
    };
    auto run = [&](size_t from, CharClass cls) {
        size_t j = from;
        while (j < n && classify(cps[j]) == cls)
            ++j;
        return j;
    };
    size_t i = 0;
    while (i < n) {
        const char32_t c = cps[i];
        // Contractions.
        if (c == U'\'' && i + 1 < n) {
            static const char32_t* const suffixes[] = {U"s", U"t", U"re", U"ve", U"m", U"ll", U"d"};
            bool matched = false;
            for (const char32_t* s : suffixes) {
                size_t len = std::char_traits<char32_t>::length(s);
                if (i + 1 + len <= n && std::equal(s, s + len, cps.begin() + long(i + 1))) {
                    pushPiece(i, i + 1 + len);
                    i += 1 + len;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        // An optional single space, then a run of letters, numbers or other symbols.
        size_t start = i;
        size_t k = i;
        if (c == U' ' && i + 1 < n && classify(cps[i + 1]) != CharClass::Space)
            k = i + 1;
        const CharClass cls = classify(cps[k]);
        if (cls != CharClass::Space) {
            size_t end = run(k, cls);
            pushPiece(start, end);
            i = end;
            continue;
        }
        // White space: a run not followed by a non-space keeps its whole length; otherwise its
        // last character is left to start the next piece.
        size_t end = run(i, CharClass::Space);
        if (end < n && end - i >= 2)
            --end;
        pushPiece(i, end);
        i = end;
    }
    return pieces;
}

WhisperTokenizer WhisperTokenizer::fromJson(const QByteArray& json)
{
    rapidjson::Document doc;
    // Iterative parsing: deep nesting in a hostile file cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.constData(), size_t(json.size()));
    if (doc.HasParseError() || !doc.IsObject())
        throw WhisperModelError(QStringLiteral("The model file tokenizer.json is not a valid JSON object."));
    auto model = doc.FindMember("model");
    if (model == doc.MemberEnd() || !model->value.IsObject())
        throw WhisperModelError(QStringLiteral("The model file tokenizer.json has no model section."));
    const auto& m = model->value;
    auto type = m.FindMember("type");
    if (type != m.MemberEnd() && type->value.IsString() && std::string(type->value.GetString()) != "BPE")
        throw WhisperModelError(QStringLiteral("The model file tokenizer.json does not describe a BPE tokenizer."));
    auto vocab = m.FindMember("vocab");
    auto merges = m.FindMember("merges");
    if (vocab == m.MemberEnd() || !vocab->value.IsObject() || merges == m.MemberEnd() || !merges->value.IsArray())
        throw WhisperModelError(QStringLiteral("The model file tokenizer.json lacks its vocabulary or merges."));

    WhisperTokenizer t;
    constexpr int kMaxId = 1 << 22;
    auto addToken = [&](const std::string& text, int id) {
        if (id < 0 || id >= kMaxId)
            throw WhisperModelError(QStringLiteral("The model file tokenizer.json has an invalid token id."));
        t.m_vocab[text] = id;
        if (size_t(id) >= t.m_idToToken.size()) {
            t.m_idToToken.resize(size_t(id) + 1);
            t.m_isSpecial.resize(size_t(id) + 1, false);
        }
        t.m_idToToken[size_t(id)] = text;
    };
    for (auto it = vocab->value.MemberBegin(); it != vocab->value.MemberEnd(); ++it) {
        if (!it->value.IsInt())
            throw WhisperModelError(QStringLiteral("The model file tokenizer.json has an invalid token id."));
        addToken(std::string(it->name.GetString(), it->name.GetStringLength()), it->value.GetInt());
    }
    int rank = 0;
    for (const auto& merge : merges->value.GetArray()) {
        std::string a, b;
        if (merge.IsString()) {
            std::string s(merge.GetString(), merge.GetStringLength());
            const size_t space = s.find(' ');
            if (space == std::string::npos)
                throw WhisperModelError(QStringLiteral("The model file tokenizer.json has a malformed merge."));
            a = s.substr(0, space);
            b = s.substr(space + 1);
        } else if (merge.IsArray() && merge.Size() == 2 && merge[0].IsString() && merge[1].IsString()) {
            a.assign(merge[0].GetString(), merge[0].GetStringLength());
            b.assign(merge[1].GetString(), merge[1].GetStringLength());
        } else {
            throw WhisperModelError(QStringLiteral("The model file tokenizer.json has a malformed merge."));
        }
        t.m_mergeRanks.emplace(a + ' ' + b, rank++);
    }
    int firstSpecial = INT_MAX;
    auto added = doc.FindMember("added_tokens");
    if (added != doc.MemberEnd() && added->value.IsArray()) {
        for (const auto& tok : added->value.GetArray()) {
            if (!tok.IsObject() || !tok.HasMember("id") || !tok["id"].IsInt() || !tok.HasMember("content")
                || !tok["content"].IsString())
                throw WhisperModelError(QStringLiteral("The model file tokenizer.json has a malformed added token."));
            const int id = tok["id"].GetInt();
            addToken(std::string(tok["content"].GetString(), tok["content"].GetStringLength()), id);
            const bool special = tok.HasMember("special") && tok["special"].IsBool() && tok["special"].GetBool();
            if (special) {
                t.m_isSpecial[size_t(id)] = true;
                firstSpecial = std::min(firstSpecial, id);
            }
        }
    }
    if (firstSpecial == INT_MAX)
        throw WhisperModelError(QStringLiteral("The model file tokenizer.json has no special tokens."));
    t.m_firstSpecial = firstSpecial;

    auto& s = t.m_special;
    auto id = [&](const char* text) { return t.tokenId(text).value_or(-1); };
    s.endOfText = id("<|endoftext|>");
    s.startOfTranscript = id("<|startoftranscript|>");
    s.translate = id("<|translate|>");
    s.transcribe = id("<|transcribe|>");
    s.startOfLm = id("<|startoflm|>");
    s.startOfPrevious = id("<|startofprev|>");
    s.noSpeech = id("<|nospeech|>");
    if (s.noSpeech < 0)
        s.noSpeech = id("<|nocaptions|>");
    s.noTimestamps = id("<|notimestamps|>");
    s.timestampBegin = id("<|0.00|>");
    if (s.endOfText < 0 || s.startOfTranscript < 0 || s.transcribe < 0 || s.noTimestamps < 0)
        throw WhisperModelError(QStringLiteral("The model file tokenizer.json lacks Whisper's control tokens."));
    static const QRegularExpression languagePattern(QStringLiteral("^<\\|([a-z]{2,3}|haw|yue)\\|>$"));
    const int languageEnd = s.translate >= 0 ? s.translate : s.transcribe;
    for (int i = s.startOfTranscript + 1; i < languageEnd && i < int(t.m_idToToken.size()); ++i) {
        const auto match = languagePattern.match(QString::fromStdString(t.m_idToToken[size_t(i)]));
        if (match.hasMatch())
            s.languages.emplace_back(match.captured(1), i);
    }
    return t;
}

std::optional<int> WhisperTokenizer::tokenId(const std::string& tokenText) const
{
    auto it = m_vocab.find(tokenText);
    if (it == m_vocab.end())
        return std::nullopt;
    return it->second;
}

std::vector<int> WhisperTokenizer::bpe(const std::string& mappedWord) const
{
    std::vector<std::string> symbols;
    for (char32_t cp : codePoints(mappedWord)) {
        std::string s;
        appendUtf8(s, cp);
        symbols.push_back(std::move(s));
    }
    while (symbols.size() > 1) {
        int best = INT_MAX;
        size_t bestAt = 0;
        for (size_t i = 0; i + 1 < symbols.size(); ++i) {
            auto it = m_mergeRanks.find(symbols[i] + ' ' + symbols[i + 1]);
            if (it != m_mergeRanks.end() && it->second < best) {
                best = it->second;
                bestAt = i;
            }
        }
        if (best == INT_MAX)
            break;
        symbols[bestAt] += symbols[bestAt + 1];
        symbols.erase(symbols.begin() + long(bestAt) + 1);
    }
    std::vector<int> ids;
    for (const auto& sym : symbols) {
        auto it = m_vocab.find(sym);
        if (it != m_vocab.end()) {
            ids.push_back(it->second);
            continue;
        }
        // A symbol the vocabulary lacks: fall back to its single characters, dropping any that
        // are missing too (a byte-level vocabulary holds all 256).
        for (char32_t cp : codePoints(sym)) {
            std::string one;
            appendUtf8(one, cp);
            auto single = m_vocab.find(one);
            if (single != m_vocab.end())
                ids.push_back(single->second);
        }
    }
    return ids;
}

std::vector<int> WhisperTokenizer::encode(const QString& text) const
{
    const auto& table = byteTable();
    std::vector<int> ids;
    for (const QString& piece : preSplit(text)) {
        const QByteArray bytes = piece.toUtf8();
        std::string mapped;
        for (char b : bytes)
            appendUtf8(mapped, table.byteToChar[(unsigned char)b]);
        auto part = bpe(mapped);
        ids.insert(ids.end(), part.begin(), part.end());
    }
    return ids;
}

QString WhisperTokenizer::decode(const std::vector<int>& ids, bool keepSpecial) const
{
    const auto& table = byteTable();
    std::string bytes;
    for (int id : ids) {
        if (id < 0 || size_t(id) >= m_idToToken.size())
            continue;
        if (m_isSpecial[size_t(id)]) {
            if (keepSpecial)
                bytes += m_idToToken[size_t(id)];
            continue;
        }
        for (char32_t cp : codePoints(m_idToToken[size_t(id)])) {
            auto it = table.charToByte.find(cp);
            if (it != table.charToByte.end())
                bytes += char(it->second);
            else
                appendUtf8(bytes, cp);
        }
    }
    // A leading U+FEFF is text here, not a byte-order mark to skip.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace velka::whisper
