#include "core/runtime/Error.h"

namespace velka {

Error::Error(QString message, QString typeName)
    : m_message(std::move(message)), m_typeName(std::move(typeName)), m_utf8(m_message.toUtf8())
{
}

Error::~Error() = default;

CancelledError::CancelledError()
    : Error(QStringLiteral("The operation was cancelled."), QStringLiteral("CancellationError"))
{
}

bool isCancellation(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString errorMessage(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

QString errorTypeName(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.typeName();
    } catch (const std::exception&) {
        return QStringLiteral("std::exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace velka
