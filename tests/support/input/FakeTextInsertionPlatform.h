#pragma once

#include "input/TextInsertionPlatform.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace velka::test {

// A text control with scriptable quirks. Offsets are code points, as on the accessibility bus.
struct FakeTextControl {
    std::optional<QString> role = QStringLiteral("entry");
    QString value;
    TextSelection selection;
    bool valueReadable = true;
    bool selectionReadable = true;
    bool selectedTextReadable = true;
    bool acceptsSelectionWrite = true;
    bool selectionWriteIsNoOp = false; // reports success, changes nothing
    bool acceptsValueWrite = true;
    bool valueWriteIsNoOp = false;
    QStringList calls; // "replaceSelection", "setValue", "setSelectedRange(l,n)"
};

class FakeAccessibleElement final : public AccessibleTextElement {
public:
    explicit FakeAccessibleElement(std::shared_ptr<FakeTextControl> control) : m_c(std::move(control)) {}
    std::optional<QString> role() override { return m_c->role; }
    std::optional<QString> value() override;
    std::optional<TextSelection> selectedRange() override;
    std::optional<QString> selectedText() override;
    bool replaceSelection(const QString& text) override;
    bool setValue(const QString& value) override;
    bool setSelectedRange(TextSelection range) override;

private:
    std::shared_ptr<FakeTextControl> m_c;
};

class FakeAccessibility final : public AccessibilityAccess {
public:
    bool trusted = true;
    std::shared_ptr<FakeTextControl> focused = std::make_shared<FakeTextControl>();
    bool hasFocus = true;
    bool isTrusted() override { return trusted; }
    std::unique_ptr<AccessibleTextElement> focusedElement() override
    {
        if (!hasFocus || !focused) {
            return nullptr;
        }
        return std::make_unique<FakeAccessibleElement>(focused);
    }
};

class FakeClipboard final : public ClipboardAccess {
public:
    ClipboardSnapshot contents;
    quint64 count = 0;
    int restores = 0;
    ClipboardSnapshot snapshot() override { return contents; }
    void writeText(const QString& text) override
    {
        contents = ClipboardSnapshot{{{QStringLiteral("text/plain"), text.toUtf8()}}};
    }
    quint64 changeCount() override { return count; }
    void restore(const ClipboardSnapshot& snapshot) override
    {
        contents = snapshot;
        ++restores;
    }
    // Another application (or the user) copies something.
    void externalCopy(const QString& text)
    {
        contents = ClipboardSnapshot{{{QStringLiteral("text/plain"), text.toUtf8()}}};
        ++count;
    }
    QString plainText() const;
};

class FakeKeyInjector final : public KeyInjector {
public:
    bool canPost = true;
    bool postSucceeds = true;
    std::vector<PasteShortcut> posted;
    std::function<void()> onPost; // e.g. the target application reading the clipboard
    bool canPostKeys() override { return canPost; }
    bool postPaste(PasteShortcut shortcut) override
    {
        if (!postSucceeds) {
            return false;
        }
        posted.push_back(shortcut);
        if (onPost) {
            onPost();
        }
        return true;
    }
};

class FakeFrontmostApplication final : public FrontmostApplicationSource {
public:
    std::optional<FrontmostApplication> app;
    std::optional<FrontmostApplication> frontmostApplication() override { return app; }
};

} // namespace velka::test
