#pragma once

#include <QString>

namespace velka {

// Number of user-perceived characters (grapheme clusters): "e" + combining accent, a flag or an
// emoji with a skin tone each count once, as the user sees them.
qint64 graphemeCount(const QString& text);

} // namespace velka
