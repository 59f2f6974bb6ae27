#include "platform/linux/keychain/SecretServiceKeychainStore.h"

#include <QMutexLocker>
#include <QStringDecoder>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

VELKA_DEFINE_LOG(lcKeychain, "Keychain")

namespace velka {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "com.velka.Velka.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

QString cacheKey(const QString& service, const QString& account)
{
    return service + QChar(u'\0') + account;
}

// The status number a Secret Service failure stands for.
int statusFor(const GError* error)
{
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return KeychainStatus::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return KeychainStatus::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS:
            return KeychainStatus::duplicateItem;
        default:
            return KeychainStatus::internalComponent;
        }
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        return KeychainStatus::userCanceled;
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
            return KeychainStatus::notAvailable;
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return KeychainStatus::authFailed;
        default:
            return KeychainStatus::internalComponent;
        }
    }
    // No session bus at all (no address, cannot connect) surfaces as a plain I/O error.
    if (error->domain == G_IO_ERROR) {
        return KeychainStatus::notAvailable;
    }
    return KeychainStatus::internalComponent;
}

[[noreturn]] void fail(const char* operation, GError* error)
{
    const int status = statusFor(error);
    // The GError text describes the service's state; it never holds the secret.
    qCWarning(lcKeychain).noquote() << QStringLiteral("[Keychain] %1 failed (%2): %3")
                                           .arg(QLatin1String(operation))
                                           .arg(status)
                                           .arg(QString::fromUtf8(error->message));
    g_error_free(error);
    throw KeychainError::unexpectedStatus(status);
}

} // namespace

SecretServiceKeychainStore::SecretServiceKeychainStore() = default;
SecretServiceKeychainStore::~SecretServiceKeychainStore() = default;

const char* SecretServiceKeychainStore::schemaName()
{
    return schema()->name;
}

std::optional<QString> SecretServiceKeychainStore::readPassword(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    const QString key = cacheKey(service, account);
    if (const auto it = m_cache.constFind(key); it != m_cache.cend()) {
        return *it;
    }
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                            serviceUtf8.constData(), "account",
                                                            accountUtf8.constData(), nullptr);
    if (error) {
        if (value) {
            secret_value_unref(value);
        }
        fail("read", error);
    }
    std::optional<QString> result;
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (!bytes && length > 0) {
            secret_value_unref(value);
            throw KeychainError::invalidData();
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
        if (!decoder.hasError()) {
            result = text.isNull() ? QString(QLatin1String("")) : text;
        }
        secret_value_unref(value);
    }
    m_cache.insert(key, result);
    return result;
}

void SecretServiceKeychainStore::upsertPassword(const QString& value, const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray bytes = value.toUtf8();
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const QByteArray label = (service + QStringLiteral(" (") + account + QLatin1Char(')')).toUtf8();
    SecretValue* secret = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    GError* error = nullptr;
    // Storing with the same attributes replaces the existing item, so update-or-add is one call.
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret, nullptr, &error, "service",
        serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secret_value_unref(secret);
    if (error) {
        m_cache.remove(cacheKey(service, account));
        fail("write", error);
    }
    if (!stored) {
        m_cache.remove(cacheKey(service, account));
        throw KeychainError::unexpectedStatus(KeychainStatus::internalComponent);
    }
    m_cache.insert(cacheKey(service, account), value.isNull() ? QString(QLatin1String("")) : value);
}

void SecretServiceKeychainStore::deletePassword(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete, which is success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceUtf8.constData(), "account",
                               accountUtf8.constData(), nullptr);
    if (error) {
        m_cache.remove(cacheKey(service, account));
        fail("delete", error);
    }
    m_cache.insert(cacheKey(service, account), std::nullopt);
}

} // namespace velka
