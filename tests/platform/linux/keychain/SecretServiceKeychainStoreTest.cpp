#include "platform/linux/keychain/SecretServiceKeychainStore.h"

#include "support/HelperProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

using namespace velka;

namespace {

// A private session bus (without service activation, so nothing else gets started) and an
// unlocked GNOME Keyring on it, both owned by this test process. Set up once per process,
// before anything in the process touches D-Bus.
class KeyringSession : public ::testing::Environment {
public:
    static QString& skipReason()
    {
        static QString reason;
        return reason;
    }
    // Set when the bus or the keyring is there but died on the way up: every test fails with it.
    static QString& failure()
    {
        static QString reason;
        return reason;
    }
    static QProcess*& keyring()
    {
        static QProcess* process = nullptr;
        return process;
    }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()
            || QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            skipReason() = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        const QString config = m_dir.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            skipReason() = "cannot write the bus configuration";
            return;
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=" + m_dir.path().toUtf8() + "</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();

        m_bus.setStandardErrorFile(m_dir.filePath("bus.log"));
        velka::test::startHelper(m_bus, "dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        failure() = velka::test::waitWhileRunning({m_bus, "dbus-daemon", m_dir.filePath("bus.log")}, "to print its address",
                                                  [&] { return m_bus.canReadLine(); });
        if (!failure().isEmpty()) {
            return;
        }
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        for (const char* folder : {"run", "home", "data", "config"}) {
            QDir().mkpath(m_dir.filePath(folder));
        }
        QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        m_keyring.setProcessEnvironment(env);
        m_keyring.setStandardErrorFile(m_dir.filePath("keyring.log"));
        velka::test::startHelper(m_keyring, "gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        // The password and the end of the input reach it from the event loop, which the wait runs.
        m_keyring.write("velka-test-password");
        m_keyring.closeWriteChannel();
        keyring() = &m_keyring;
        failure() = velka::test::waitWhileRunning({m_keyring, "gnome-keyring-daemon", m_dir.filePath("keyring.log")},
                                                  "to offer the Secret Service on the private bus", secretServiceIsUp);
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_keyring, &m_bus}) {
            velka::test::stopHelper(*process);
        }
        keyring() = nullptr;
    }

private:
    // Whether the Secret Service's name is owned on the bus.
    static bool secretServiceIsUp()
    {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        bool owned = false;
        if (bus) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
                nullptr, &error);
            if (reply) {
                gboolean value = FALSE;
                g_variant_get(reply, "(b)", &value);
                owned = value;
                g_variant_unref(reply);
            }
            g_object_unref(bus);
        }
        if (error) {
            g_error_free(error);
        }
        return owned;
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringSession);

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!KeyringSession::skipReason().isEmpty()) {
            GTEST_SKIP() << "No Secret Service for this test: " << KeyringSession::skipReason().toStdString();
        }
        if (!KeyringSession::failure().isEmpty()) {
            FAIL() << KeyringSession::failure().toStdString();
        }
    }

    // Plants an item with raw bytes under the store's schema, as another program might.
    static void plantRaw(const QByteArray& bytes, const char* service, const char* account)
    {
        const SecretSchema schema = {SecretServiceKeychainStore::schemaName(), SECRET_SCHEMA_NONE,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
        GError* error = nullptr;
        secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "planted", value, nullptr, &error,
                                          "service", service, "account", account, nullptr);
        secret_value_unref(value);
        ASSERT_EQ(error, nullptr) << error->message;
    }

    // How many items carry exactly these attributes, whatever their schema.
    static int countItems(const char* service, const char* account)
    {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, (gpointer) "service", (gpointer) service);
        g_hash_table_insert(attributes, (gpointer) "account", (gpointer) account);
        GError* error = nullptr;
        GList* items = secret_service_search_sync(nullptr, nullptr, attributes,
                                                  SecretSearchFlags(SECRET_SEARCH_ALL), nullptr, &error);
        g_hash_table_unref(attributes);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return -1;
        }
        const int count = int(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        return count;
    }
};

} // namespace

TEST_F(SecretServiceTest, ItemsRoundTripThroughTheService)
{
    SecretServiceKeychainStore store;
    const APIKeyStore address{KeychainStore::appService(), "openai.apiKey"};

    EXPECT_EQ(store.readPassword(address), std::nullopt);
    EXPECT_NO_THROW(store.deletePassword(address));

    store.upsertPassword("sk-first", address);
    store.upsertPassword("sk-second ✓", address);
    EXPECT_EQ(countItems("com.velka.Velka", "openai.apiKey"), 1);
    // A second store has no cache: this is what the service holds.
    EXPECT_EQ(SecretServiceKeychainStore().readPassword(address), QString("sk-second ✓"));

    store.upsertPassword("", KeychainStore::backendService(), "refreshToken");
    const auto empty = SecretServiceKeychainStore().readPassword(KeychainStore::backendService(), "refreshToken");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    store.deletePassword(address);
    EXPECT_EQ(store.readPassword(address), std::nullopt);
    EXPECT_EQ(SecretServiceKeychainStore().readPassword(address), std::nullopt);
    EXPECT_EQ(countItems("com.velka.Velka", "openai.apiKey"), 0);
    EXPECT_EQ(SecretServiceKeychainStore().readPassword(KeychainStore::backendService(), "refreshToken"), QString(""));
}

TEST_F(SecretServiceTest, ReadsAreCachedPerItemAndInvalidUtf8IsNoValue)
{
    SecretServiceKeychainStore store;
    store.upsertPassword("token-1", "com.velka.backend", "accessToken");
    // Another program removes the item; this store keeps answering from its cache.
    SecretServiceKeychainStore().deletePassword("com.velka.backend", "accessToken");
    EXPECT_EQ(store.readPassword("com.velka.backend", "accessToken"), QString("token-1"));
    EXPECT_EQ(SecretServiceKeychainStore().readPassword("com.velka.backend", "accessToken"), std::nullopt);

    plantRaw(QByteArray("\xff\xfe\x80", 3), "com.velka.Velka", "groq.apiKey");
    EXPECT_EQ(SecretServiceKeychainStore().readPassword("com.velka.Velka", "groq.apiKey"), std::nullopt);
}

// Runs last: it stops the keyring.
TEST_F(SecretServiceTest, ZZ_AMissingServiceFailsEveryCallWithItsStatus)
{
    SecretServiceKeychainStore cached;
    cached.upsertPassword("v", "s", "cached");
    QProcess* keyring = KeyringSession::keyring();
    ASSERT_NE(keyring, nullptr);
    keyring->kill();
    keyring->waitForFinished(-1);

    SecretServiceKeychainStore store;
    const std::function<void()> calls[] = {
        [&] { store.readPassword("s", "a"); },
        [&] { store.upsertPassword("v", "s", "a"); },
        [&] { store.deletePassword("s", "a"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "expected a keychain error";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::unexpectedStatus);
            EXPECT_EQ(error.status(), KeychainStatus::notAvailable);
            EXPECT_EQ(error.message(), QString("Keychain error (%1).").arg(KeychainStatus::notAvailable));
        }
    }
    // A failed write leaves no stale cached value behind.
    EXPECT_THROW(cached.upsertPassword("w", "s", "cached"), KeychainError);
    EXPECT_THROW(cached.readPassword("s", "cached"), KeychainError);
}
