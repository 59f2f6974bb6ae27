#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace velka {

// Base of every error the application throws. `message()` is the text shown to the user;
// `typeName()` is a stable identifier used for telemetry's "error.type" (never the message).
class Error : public std::exception {
public:
    explicit Error(QString message, QString typeName = QStringLiteral("Error"));
    ~Error() override;

    const QString& message() const noexcept { return m_message; }
    const QString& typeName() const noexcept { return m_typeName; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_typeName;
    QByteArray m_utf8;
};

// Thrown when an operation stops because its CancelToken fired. There is exactly one such
// error type: callers test for it with `catch (const CancelledError&)` or `isCancellation()`.
class CancelledError : public Error {
public:
    CancelledError();
};

// True when `error` holds a CancelledError.
bool isCancellation(const std::exception_ptr& error) noexcept;

// The user-facing text of any exception: Error::message(), else what(), else a generic text.
QString errorMessage(const std::exception_ptr& error);
// The telemetry type name of any exception ("CancellationError", the Error's typeName, or
// "std::exception" / "unknown").
QString errorTypeName(const std::exception_ptr& error);

} // namespace velka
