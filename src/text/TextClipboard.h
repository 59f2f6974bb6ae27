#pragma once

#include <QString>

namespace velka {

// The system clipboard, as far as the text features need it.
class TextClipboard {
public:
    virtual ~TextClipboard();
    // Clears the clipboard and puts `text` on it as plain text.
    virtual void replaceWithPlainText(const QString& text) = 0;
};

// The desktop clipboard through Qt. Needs a QGuiApplication; without one nothing is written.
class SystemTextClipboard final : public TextClipboard {
public:
    void replaceWithPlainText(const QString& text) override;
};

} // namespace velka
