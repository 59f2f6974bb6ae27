#pragma once

#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "input/TextInsertionPlatform.h"
#include "input/model/TextInsertionMethod.h"
#include "telemetry/TelemetryTypes.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velka {

// Direct insertion did not succeed under the `accessibility` method.
class TextInsertionError : public Error {
public:
    enum class Code { accessibilityFailed, pasteKeysFailed };
    static TextInsertionError accessibilityFailed();
    static TextInsertionError pasteKeysFailed();
    Code code() const { return m_code; }

private:
    TextInsertionError(Code code, QString message);
    Code m_code;
};

// Paste is impossible because synthetic keys cannot be sent (domain "Velka.TextInsertion", code 2).
class TextInsertionPermissionError : public Error {
public:
    TextInsertionPermissionError();
    static inline const QString domain = QStringLiteral("Velka.TextInsertion");
    static constexpr int code = 2;
};

// Puts the final text of a dictation into the focused control of the frontmost application:
// straight through the accessibility bus, or by a paste that restores the clipboard afterwards.
// Main thread only.
class TextInsertionService {
public:
    struct Platform {
        AccessibilityAccess* accessibility = nullptr;
        ClipboardAccess* clipboard = nullptr;
        KeyInjector* keys = nullptr;
        FrontmostApplicationSource* frontmost = nullptr; // optional: picks the terminal paste keys
    };

    static constexpr std::chrono::milliseconds pasteSettleTime{800};

    TextInsertionService(Platform platform, Clock& clock = Clock::system());

    // The text as inserted: trimmed of white space and line breaks, followed by one blank; none when
    // nothing is left.
    static std::optional<QString> preparedInsertionText(const QString& text);

    // Inserts `text` by `method`. Returns when inserted or when there was nothing to insert; throws
    // TextInsertionError or TextInsertionPermissionError. One "velka.text_insertion" span per call.
    QCoro::Task<void> insert(QString text, TextInsertionMethod method,
                             std::optional<TelemetryContext> trace = std::nullopt);

    // Direct insertion into the focused control; true when verified.
    bool insertUsingAccessibility(const QString& text);
    bool insertUsingAccessibility(const QString& text, AccessibleTextElement& element);

    // The value with `range` replaced by `insertion` and the caret after it, offsets in code
    // points; none when the range does not lie inside the value.
    static std::optional<std::pair<QString, TextSelection>> splice(const QString& value, TextSelection range,
                                                                   const QString& insertion);
    static qint64 codePointLength(const QString& text);

    // The role names offered the direct selected-text write.
    static const QStringList& directInsertionRoles();

private:
    QCoro::Task<void> insertUsingPaste(QString text);
    bool tryInsertBySettingValueAndSelectionRange(const QString& text, AccessibleTextElement& element);

    // A paste of ours whose restore is still to come.
    struct PendingPaste {
        ClipboardSnapshot restoreTo; // the clipboard as it was before our text went on it
        quint64 countAfterWrite = 0;
    };

    Platform m_platform;
    Clock& m_clock;
    // The newest paste still waiting; only it may restore the clipboard.
    std::shared_ptr<PendingPaste> m_latestPaste;
};

} // namespace velka
