#pragma once

// Small value types the application model publishes besides the settings: permission and
// login-item states, the API-key states, the screen and destination choices, and the states of
// the transforms applied after the fact.

#include "core/runtime/Error.h"
#include "core/runtime/RawEnum.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velka {

// The state of one grant. Accessibility is never `notDetermined`; a restricted microphone
// counts as `denied`. The raw values appear in log lines.
enum class PermissionState { notDetermined, authorized, denied };

template<>
struct EnumTraits<PermissionState> {
    static constexpr EnumEntry<PermissionState> entries[] = {
        {PermissionState::notDetermined, u"notDetermined"},
        {PermissionState::authorized, u"authorized"},
        {PermissionState::denied, u"denied"},
    };
};

// Which grant a recovery operation is about; lists of kinds keep this order.
enum class PermissionKind { microphone, accessibility };

template<>
struct EnumTraits<PermissionKind> {
    static constexpr EnumEntry<PermissionKind> entries[] = {
        {PermissionKind::microphone, u"microphone"},
        {PermissionKind::accessibility, u"accessibility"},
    };
};

// The screen shown in the main window.
enum class MainSelection { now, history, inbox };

// Where the next dictation goes: typed into the focused application, or filed as an Inbox item.
enum class RecordingDestination { insert, inbox };

// Whether the application starts with the desktop session.
enum class LaunchAtLoginState { disabled, enabled, requiresApproval, unavailable };

template<>
struct EnumTraits<LaunchAtLoginState> {
    static constexpr EnumEntry<LaunchAtLoginState> entries[] = {
        {LaunchAtLoginState::disabled, u"disabled"},
        {LaunchAtLoginState::enabled, u"enabled"},
        {LaunchAtLoginState::requiresApproval, u"requiresApproval"},
        {LaunchAtLoginState::unavailable, u"unavailable"},
    };
};

// Whether the dictation hotkey is held down as far as the model knows.
enum class HotkeyPressState { released, pressed };

// A text an AI transform can be applied to after the fact.
struct PostTransformTarget {
    enum class Kind { latestTranscript, recording, inboxItem };
    Kind kind = Kind::latestTranscript;
    QString id; // the recording or Inbox item id; empty for the latest transcript

    static PostTransformTarget latestTranscript() { return {Kind::latestTranscript, {}}; }
    static PostTransformTarget recording(QString id) { return {Kind::recording, std::move(id)}; }
    static PostTransformTarget inboxItem(QString id) { return {Kind::inboxItem, std::move(id)}; }

    friend bool operator==(const PostTransformTarget&, const PostTransformTarget&) = default;
};

inline size_t qHash(const PostTransformTarget& target, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(target.kind), target.id);
}

struct PostTransformState {
    enum class Kind { idle, transforming, copied, failed };
    Kind kind = Kind::idle;
    QString message; // for `failed`

    static PostTransformState idle() { return {Kind::idle, {}}; }
    static PostTransformState transforming() { return {Kind::transforming, {}}; }
    static PostTransformState copied() { return {Kind::copied, {}}; }
    static PostTransformState failed(QString message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const PostTransformState&, const PostTransformState&) = default;
};

// What is known about a stored provider key's validity.
struct APIKeyValidationState {
    enum class Kind { idle, validating, valid, invalid };
    Kind kind = Kind::idle;
    QDateTime checkedAt; // for `valid`
    QString message;     // for `invalid`

    static APIKeyValidationState idle() { return {Kind::idle, {}, {}}; }
    static APIKeyValidationState validating() { return {Kind::validating, {}, {}}; }
    static APIKeyValidationState valid(QDateTime checkedAt) { return {Kind::valid, std::move(checkedAt), {}}; }
    static APIKeyValidationState invalid(QString message) { return {Kind::invalid, {}, std::move(message)}; }

    friend bool operator==(const APIKeyValidationState&, const APIKeyValidationState&) = default;
};

struct APIKeyState {
    bool hasKey = false;
    APIKeyValidationState validation;

    static APIKeyState empty() { return {}; }
    friend bool operator==(const APIKeyState&, const APIKeyState&) = default;
};

// A feedback message that is blank after trimming.
class FeedbackError : public Error {
public:
    // "Please enter a message before sending."
    static FeedbackError emptyMessage();

private:
    explicit FeedbackError(QString message);
};

// The error of a failed History undo ("Velka.HistoryDeletion", code 1).
class HistoryDeletionError : public Error {
public:
    explicit HistoryDeletionError(QString message);
    static inline const QString domain = QStringLiteral("Velka.HistoryDeletion");
    static constexpr int code = 1;
};

} // namespace velka
