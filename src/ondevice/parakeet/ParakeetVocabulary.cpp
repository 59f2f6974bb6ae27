#include "ondevice/parakeet/ParakeetVocabulary.h"

#include "ondevice/inference/InferenceError.h"

namespace velka::parakeet {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string rendered(const std::string& piece)
{
    if (piece.size() == 6 && piece.compare(0, 3, "<0x") == 0 && piece[5] == '>') {
        const int hi = hexDigit(piece[3]);
        const int lo = hexDigit(piece[4]);
        if (hi >= 0 && lo >= 0)
            return std::string(1, char(hi * 16 + lo));
    }
    if (piece == "<unk>" || piece == "<s>" || piece == "</s>" || piece == "<pad>")
        return {};
    static const std::string wordStart = "\xE2\x96\x81"; // U+2581
    std::string out;
    out.reserve(piece.size());
    for (size_t i = 0; i < piece.size();) {
        if (piece.compare(i, wordStart.size(), wordStart) == 0) {
            out += ' ';
            i += wordStart.size();
        } else {
            out += piece[i++];
        }
    }
    return out;
}

} // namespace

ParakeetVocabulary::ParakeetVocabulary(std::vector<std::string> pieces)
{
    m_pieces.reserve(pieces.size());
    for (const auto& p : pieces)
        m_pieces.push_back(rendered(p));
}

QString ParakeetVocabulary::decode(const std::vector<int>& ids) const
{
    std::string bytes;
    for (int id : ids) {
        if (id < 0 || id >= int(m_pieces.size()))
            throw inference::ModelFileError(
                QStringLiteral("The token id %1 is outside the model's vocabulary of %2 pieces.").arg(id).arg(m_pieces.size()));
        bytes += m_pieces[size_t(id)];
    }
    // Byte pieces that do not form valid UTF-8 become replacement characters.
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text;
}

} // namespace velka::parakeet
