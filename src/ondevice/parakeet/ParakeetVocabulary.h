#pragma once

#include <QString>

#include <string>
#include <vector>

namespace velka::parakeet {

// Turns the model's token ids back into text. The pieces are SentencePiece pieces: "▁" marks the
// start of a word and becomes a space, "<0xNN>" pieces are single bytes joined into UTF-8 with
// their neighbours, and the control pieces "<unk>", "<s>", "</s>", "<pad>" write nothing. The
// text's leading space is dropped.
class ParakeetVocabulary {
public:
    ParakeetVocabulary() = default;
    explicit ParakeetVocabulary(std::vector<std::string> pieces);

    int size() const { return int(m_pieces.size()); }

    // Throws inference::ModelFileError for an id outside the vocabulary.
    QString decode(const std::vector<int>& ids) const;

private:
    // Each piece as the bytes it writes (a byte piece holds its one byte).
    std::vector<std::string> m_pieces;
};

} // namespace velka::parakeet
