#pragma once

#include "core/runtime/RawEnum.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace velka {

// How the final text reaches the focused application.
enum class TextInsertionMethod {
    both,          // accessibility first; paste when that does not succeed
    accessibility, // accessibility only; failure is an error
    paste,         // paste only
};

template<>
struct EnumTraits<TextInsertionMethod> {
    static constexpr EnumEntry<TextInsertionMethod> entries[] = {
        {TextInsertionMethod::both, u"both"},
        {TextInsertionMethod::accessibility, u"accessibility"},
        {TextInsertionMethod::paste, u"paste"},
    };
};

// Insertion method per application identifier (on Linux the application's desktop-file id, e.g.
// "org.gnome.TextEditor" or "firefox").
using TextInsertionProfiles = QMap<QString, TextInsertionMethod>;

// Compact JSON object with sorted keys: {"obsidian":"paste"}.
QByteArray encodeInsertionProfiles(const TextInsertionProfiles& profiles);
// No value when the data is not a JSON object; entries whose value is not one of the three raw
// values are skipped.
std::optional<TextInsertionProfiles> decodeInsertionProfiles(const QByteArray& data);

// Built-in methods for applications known to need one. Obsidian does not take direct insertion, so
// it gets `paste` under each of its Linux application ids (Flatpak, Snap and the packaged builds).
const TextInsertionProfiles& defaultInsertionProfiles();

} // namespace velka
