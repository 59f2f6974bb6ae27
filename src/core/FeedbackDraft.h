#pragma once

// The feedback the user was writing and has not sent yet.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace velka {

struct FeedbackDraft {
    QString message;
    QString email;
    bool includeDiagnostics = false;
    QDateTime updatedAt;

    friend bool operator==(const FeedbackDraft&, const FeedbackDraft&) = default;

    // {"email", "includeDiagnostics", "message", "updatedAt": ISO-8601 with fractional seconds}.
    QByteArray encode() const;
    // Reads dates with or without fractional seconds. No value when the data is not such an
    // object (a missing member, a wrong type, a date in another form).
    static std::optional<FeedbackDraft> decode(const QByteArray& data);
};

} // namespace velka
