#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace velka::text {

// Removes, at both ends, the space separators plus tab, line feed, vertical tab, form feed,
// carriage return and next line (U+0085). This is the set the transcript clean-up trims with.
QString trimProcessingWhitespace(const QString& text);

// The text trimmed, or nothing when that is empty.
std::optional<QString> nilIfBlank(const std::optional<QString>& text);

// Unicode equality up to canonical equivalence (compares NFC forms), case-sensitive.
bool canonicallyEqual(const QString& a, const QString& b);

// False when the text holds a lone surrogate.
bool isWellFormedUtf16(QStringView text);

// The text with every lone surrogate replaced by U+FFFD (the replacement character).
QString replaceLoneSurrogates(const QString& text);

// Replaces every non-overlapping match of `regex` in `text`, left to right, with `literal`
// (inserted as text, no template expansion). An invalid expression leaves the text unchanged.
// `wellFormed` says the caller knows the text has no lone surrogate (saves a scan per call).
QString replaceAllMatches(const QString& text, const QRegularExpression& regex, const QString& literal,
                          std::optional<bool> wellFormed = std::nullopt);

// Line endings: CR LF pairs become LF, then remaining CRs become LF.
QString normalizeLineEndings(QString text);

} // namespace velka::text
