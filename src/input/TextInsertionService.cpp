#include "input/TextInsertionService.h"

#include "core/runtime/TextCount.h"
#include "input/InputLogging.h"
#include "telemetry/AppTelemetry.h"


namespace velka {

namespace {

// UTF-16 index of the code point at `codePoints`, or -1 when the text is shorter.
qsizetype utf16Index(const QString& text, qint64 codePoints)
{
    qsizetype i = 0;
    qint64 seen = 0;
    while (seen < codePoints) {
        if (i >= text.size()) {
            return -1;
        }
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            i += 2;
        } else {
            i += 1;
        }
        ++seen;
    }
    return i;
}

} // namespace

TextInsertionError::TextInsertionError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("TextInsertionError")), m_code(code)
{
}

TextInsertionError TextInsertionError::accessibilityFailed()
{
    return TextInsertionError(Code::accessibilityFailed,
                              QStringLiteral("Accessibility insert failed. Try Paste for this app."));
}

TextInsertionError TextInsertionError::pasteKeysFailed()
{
    return TextInsertionError(Code::pasteKeysFailed,
                              QStringLiteral("Could not send the paste keystroke to the focused app."));
}

TextInsertionPermissionError::TextInsertionPermissionError()
    : Error(QStringLiteral("Enable Accessibility to allow Velka to insert text into other apps."),
            QStringLiteral("TextInsertionPermissionError"))
{
}

TextInsertionService::TextInsertionService(Platform platform, Clock& clock) : m_platform(platform), m_clock(clock) {}

const QStringList& TextInsertionService::directInsertionRoles()
{
    // Single-line and multi-line text fields (the accessibility bus's "entry" and "text" roles).
    static const QStringList roles{QStringLiteral("entry"), QStringLiteral("text")};
    return roles;
}

std::optional<QString> TextInsertionService::preparedInsertionText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed + QLatin1Char(' ');
}

qint64 TextInsertionService::codePointLength(const QString& text)
{
    qint64 n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++n;
    }
    return n;
}

std::optional<std::pair<QString, TextSelection>> TextInsertionService::splice(const QString& value,
                                                                               TextSelection range,
                                                                               const QString& insertion)
{
    if (range.location < 0 || range.length < 0) {
        return std::nullopt;
    }
    if (range.location + range.length > codePointLength(value)) {
        return std::nullopt;
    }
    const qsizetype start = utf16Index(value, range.location);
    const qsizetype end = utf16Index(value, range.location + range.length);
    if (start < 0 || end < 0) {
        return std::nullopt;
    }
    QString result = value.left(start) + insertion + value.mid(end);
    return std::make_pair(result, TextSelection{range.location + codePointLength(insertion), 0});
}

QCoro::Task<void> TextInsertionService::insert(QString text, TextInsertionMethod method,
                                               std::optional<TelemetryContext> trace)
{
    const TelemetrySpan span = AppTelemetry::startSpan(
        TelemetrySpanName::textInsertion, trace,
        {{TelemetryAttributeKey::phase, TelemetryPhase::insertion},
         {TelemetryAttributeKey::insertionMethodRequested, rawValue(method)},
         {TelemetryAttributeKey::textInputChars, graphemeCount(text.trimmed())}});

    const auto prepared = preparedInsertionText(text);
    if (!prepared) {
        span.addAttributes({{TelemetryAttributeKey::skipReason, TelemetrySkipReason::emptyText}});
        span.end(TelemetryStatus::ok(), {{TelemetryAttributeKey::result, TelemetryResult::skippedEmpty}});
        co_return;
    }

    try {
        switch (method) {
        case TextInsertionMethod::both:
            if (insertUsingAccessibility(*prepared)) {
                span.end(TelemetryStatus::ok(),
                         {{TelemetryAttributeKey::result, TelemetryResult::insertedAccessibility}});
                co_return;
            }
            co_await insertUsingPaste(*prepared);
            span.end(TelemetryStatus::ok(), {{TelemetryAttributeKey::result, TelemetryResult::insertedPaste}});
            co_return;
        case TextInsertionMethod::accessibility:
            if (!insertUsingAccessibility(*prepared)) {
                throw TextInsertionError::accessibilityFailed();
            }
            span.end(TelemetryStatus::ok(), {{TelemetryAttributeKey::result, TelemetryResult::insertedAccessibility}});
            co_return;
        case TextInsertionMethod::paste:
            co_await insertUsingPaste(*prepared);
            span.end(TelemetryStatus::ok(), {{TelemetryAttributeKey::result, TelemetryResult::insertedPaste}});
            co_return;
        }
    } catch (const TextInsertionPermissionError&) {
        span.addAttributes({{TelemetryAttributeKey::skipReason, TelemetrySkipReason::accessibilityNotAuthorized}});
        span.endWithError(std::current_exception());
        throw;
    } catch (...) {
        span.endWithError(std::current_exception());
        throw;
    }
}

bool TextInsertionService::insertUsingAccessibility(const QString& text)
{
    AccessibilityAccess* access = m_platform.accessibility;
    if (!access || !access->isTrusted()) {
        qCDebug(lcTextInsertion) << "[Insert] accessibility not authorized";
        return false;
    }
    auto element = access->focusedElement();
    if (!element) {
        qCDebug(lcTextInsertion) << "[Insert] no focused element";
        return false;
    }
    return insertUsingAccessibility(text, *element);
}

bool TextInsertionService::insertUsingAccessibility(const QString& text, AccessibleTextElement& element)
{
    const auto role = element.role();
    bool trySelectedText = true;
    if (!role) {
        qCDebug(lcTextInsertion) << "[Insert] cannot read focused role; skipping selected text";
        trySelectedText = false;
    } else if (!directInsertionRoles().contains(*role)) {
        qCDebug(lcTextInsertion).noquote()
            << QStringLiteral("[Insert] focused role not supported for selected text: %1").arg(*role);
        trySelectedText = false;
    }

    if (trySelectedText) {
        const auto valueBefore = element.value();
        const auto rangeBefore = element.selectedRange();
        if (!valueBefore && !rangeBefore) {
            qCDebug(lcTextInsertion)
                << "[Insert] cannot read text value or selection range; skipping selected text";
        } else if (element.replaceSelection(text)) {
            const qint64 length = codePointLength(text);
            bool verified = false;
            if (valueBefore) {
                const auto valueAfter = element.value();
                verified = valueAfter && *valueAfter != *valueBefore;
            }
            if (!verified) {
                const auto selected = element.selectedText();
                verified = selected && *selected == text;
            }
            if (!verified && rangeBefore) {
                const auto rangeAfter = element.selectedRange();
                verified = rangeAfter && *rangeAfter != *rangeBefore
                    && ((rangeAfter->length == 0 && rangeAfter->location == rangeBefore->location + length)
                        || (rangeAfter->location == rangeBefore->location && rangeAfter->length == length));
            }
            if (verified) {
                qCDebug(lcTextInsertion) << "[Insert] inserted via selected text";
                return true;
            }
            qCDebug(lcTextInsertion)
                << "[Insert] selected text returned success but value/selection did not change; falling back";
        }
    }

    if (tryInsertBySettingValueAndSelectionRange(text, element)) {
        qCDebug(lcTextInsertion) << "[Insert] inserted via text value splice";
        return true;
    }
    return false;
}

bool TextInsertionService::tryInsertBySettingValueAndSelectionRange(const QString& text, AccessibleTextElement& element)
{
    const auto oldValue = element.value();
    if (!oldValue) {
        return false;
    }
    const auto oldRange = element.selectedRange();
    if (!oldRange || oldRange->location < 0 || oldRange->length < 0) {
        return false;
    }
    const auto spliced = splice(*oldValue, *oldRange, text);
    if (!spliced) {
        return false;
    }
    if (!element.setValue(spliced->first)) {
        return false;
    }
    const qint64 length = codePointLength(text);
    bool verified = false;
    if (const auto valueAfter = element.value(); valueAfter && *valueAfter != *oldValue) {
        verified = true;
    } else {
        const auto rangeAfter = element.selectedRange();
        if (!rangeAfter || *rangeAfter == *oldRange) {
            return false;
        }
        verified = (rangeAfter->length == 0 && rangeAfter->location == oldRange->location + length)
            || (rangeAfter->location == oldRange->location && rangeAfter->length == length);
    }
    if (!verified) {
        return false;
    }
    element.setSelectedRange(spliced->second); // caret right after the inserted text; best effort
    return true;
}

QCoro::Task<void> TextInsertionService::insertUsingPaste(QString text)
{
    KeyInjector* keys = m_platform.keys;
    ClipboardAccess* clipboard = m_platform.clipboard;
    if (!keys || !clipboard || !keys->canPostKeys()) {
        qCDebug(lcTextInsertion) << "[Insert] accessibility not authorized (paste fallback)";
        throw TextInsertionPermissionError();
    }

    PasteShortcut shortcut = PasteShortcut::controlV;
    if (m_platform.frontmost) {
        if (const auto app = m_platform.frontmost->frontmostApplication(); app && app->isTerminal) {
            shortcut = PasteShortcut::controlShiftV;
        }
    }

    // A paste of ours may still be waiting for its target (dictations can follow each other
    // quickly). While nobody else has touched the clipboard since its write, the clipboard holds
    // that dictation, not the user's contents: take over its restore, so the user's clipboard is
    // what comes back at the end and the earlier paste does not restore underneath this one.
    const std::shared_ptr<PendingPaste> previous = m_latestPaste;
    const bool takeOver = previous && clipboard->changeCount() == previous->countAfterWrite;
    const ClipboardSnapshot current = clipboard->snapshot();
    auto mine = std::make_shared<PendingPaste>();
    mine->restoreTo = takeOver ? previous->restoreTo : current;
    clipboard->writeText(text);
    mine->countAfterWrite = clipboard->changeCount();
    m_latestPaste = mine;

    if (!keys->postPaste(shortcut)) {
        // Nothing was sent: put back at once what the clipboard held before this call and say so;
        // an earlier paste still waiting keeps its own restore.
        if (clipboard->changeCount() == mine->countAfterWrite) {
            clipboard->restore(current);
        }
        if (takeOver) {
            previous->countAfterWrite = clipboard->changeCount();
        }
        m_latestPaste = previous;
        throw TextInsertionError::pasteKeysFailed();
    }

    // The target reads the clipboard some time after the keystroke. Always wait the whole
    // period: restoring early would let the target paste the user's previous (maybe secret)
    // clipboard instead of the dictation.
    CancelToken noCancel = CancelToken::none();
    QCoro::Task<void> settling = m_clock.sleep(pasteSettleTime, noCancel);
    co_await std::move(settling);

    const bool newest = m_latestPaste == mine;
    if (newest) {
        m_latestPaste.reset();
    }
    if (newest && clipboard->changeCount() == mine->countAfterWrite) {
        clipboard->restore(mine->restoreTo);
    }
}

bool isTerminalApplication(const QString& identifier, const QStringList& desktopCategories)
{
    if (desktopCategories.contains(QStringLiteral("TerminalEmulator"))) {
        return true;
    }
    static const QStringList known{
        QStringLiteral("org.gnome.Terminal"),     QStringLiteral("gnome-terminal"),
        QStringLiteral("org.gnome.Console"),      QStringLiteral("org.gnome.Ptyxis"),
        QStringLiteral("org.kde.konsole"),        QStringLiteral("konsole"),
        QStringLiteral("xterm"),                  QStringLiteral("uxterm"),
        QStringLiteral("Alacritty"),              QStringLiteral("alacritty"),
        QStringLiteral("kitty"),                  QStringLiteral("com.gexperts.Tilix"),
        QStringLiteral("terminator"),             QStringLiteral("xfce4-terminal"),
        QStringLiteral("foot"),                   QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("lxterminal"),             QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),              QStringLiteral("rxvt-unicode"),
        QStringLiteral("urxvt"),                  QStringLiteral("st"),
        QStringLiteral("com.mitchellh.ghostty"),  QStringLiteral("io.elementary.terminal"),
        QStringLiteral("org.codeberg.dnkl.foot"), QStringLiteral("Eterm"),
    };
    return known.contains(identifier, Qt::CaseInsensitive);
}

} // namespace velka
