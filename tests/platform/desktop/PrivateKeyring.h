#pragma once

// Runs a test against a real Secret Service without going near the user's
// own keyring: the test program starts itself again, limited to the current
// test, under dbus-run-session (a private session bus) with HOME and the XDG
// folders in a temporary folder, and that second run starts an unlocked
// gnome-keyring-daemon on the private bus before the test's checks run.
//
//   TEST(Suite, Name) {
//       const auto keyring = PrivateKeyring::enter();
//       if (keyring.skipped) GTEST_SKIP() << keyring.reason;
//       if (!keyring.inside) return;     // the outer run checked the inner one
//       ... checks against SecretServiceStore ...
//   }

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace pellum::test {

// Items of the account under our service in the whole keyring, locked ones
// included, found without the store under test so that duplicates show.
inline int secretServiceItemCount(const char *account)
{
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>("com.ostrel.nuvora"));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(account));
    GError *error = nullptr;
    GList *items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// The password of the private login keyring.
inline constexpr char kPrivateKeyringPassword[] = "pellum-test-keyring";

// Calls on the private keyring's Secret Service over the bus, outside the
// store under test (and outside libsecret, whose process-wide state would
// not survive a restart of the daemon).
class KeyringBus {
public:
    KeyringBus()
    {
        GError *error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~KeyringBus()
    {
        if (bus_)
            g_object_unref(bus_);
    }
    KeyringBus(const KeyringBus &) = delete;
    KeyringBus &operator=(const KeyringBus &) = delete;

    // The item of our service and schema with the account, in the default
    // collection.
    bool storeItem(const char *account, const QByteArray &bytes)
    {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "service", "com.ostrel.nuvora");
        g_variant_builder_add(&attributes, "{ss}", "account", account);
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "com.ostrel.nuvora.GenericPassword");
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(account));
        g_variant_builder_add(
            &properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&attributes));
        return withCollection([&](const gchar *collection, const gchar *session) {
            GVariant *secret = secretOf(session, bytes.constData(), bytes.size(), "application/octet-stream");
            return call(collection, "org.freedesktop.Secret.Collection", "CreateItem",
                g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), secret, TRUE), "(oo)");
        });
    }

    // Unlocks the default collection with the keyring's password, through
    // gnome-keyring's own call, since no prompt can be shown here.
    bool unlockDefaultCollection()
    {
        return withCollection([&](const gchar *collection, const gchar *session) {
            GVariant *secret = secretOf(session, kPrivateKeyringPassword, sizeof kPrivateKeyringPassword - 1, "text/plain");
            return call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection, secret), "()");
        });
    }

private:
    static GVariant *secretOf(const gchar *session, const char *bytes, qsizetype size, const char *type)
    {
        return g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, gsize(size), 1), type);
    }

    bool call(const char *path, const char *interface, const char *method, GVariant *arguments, const char *reply)
    {
        GVariant *result = callForResult(path, interface, method, arguments, reply);
        if (result)
            g_variant_unref(result);
        return result != nullptr;
    }

    GVariant *callForResult(const char *path, const char *interface, const char *method, GVariant *arguments,
        const char *reply)
    {
        if (!bus_)
            return nullptr;
        GError *error = nullptr;
        GVariant *result = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, interface, method,
            arguments, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (error) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return result;
    }

    template <typename Body> bool withCollection(Body body)
    {
        const char *service = "/org/freedesktop/secrets";
        const char *serviceInterface = "org.freedesktop.Secret.Service";
        GVariant *alias
            = callForResult(service, serviceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
        if (!alias)
            return false;
        GVariant *opened = callForResult(service, serviceInterface, "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
        bool ok = false;
        if (opened) {
            const gchar *collection = nullptr;
            g_variant_get(alias, "(&o)", &collection);
            GVariant *output = nullptr;
            const gchar *session = nullptr;
            g_variant_get(opened, "(v&o)", &output, &session);
            ok = body(collection, session);
            g_variant_unref(output);
            g_variant_unref(opened);
        }
        g_variant_unref(alias);
        return ok;
    }

    GDBusConnection *bus_ = nullptr;
};

// Starts the keyring daemon anew without unlocking it, as after a log-in
// that did not unlock the keyring: the login keyring is loaded locked from
// its file, and a search no longer shows its items.
inline bool restartKeyringLocked()
{
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--replace"), QStringLiteral("--daemonize"), QStringLiteral("--components=secrets") });
    daemon.closeWriteChannel();
    if (!daemon.waitForFinished(30'000) || daemon.exitCode() != 0) {
        ADD_FAILURE() << "gnome-keyring-daemon did not restart: " << daemon.readAll().toStdString();
        return false;
    }
    return true;
}

struct PrivateKeyring {
    bool inside = false;
    bool skipped = false;
    QString reason;

    static constexpr char kInsideVariable[] = "PELLUM_PRIVATE_KEYRING";
    static constexpr char kOuterBusVariable[] = "PELLUM_OUTER_BUS";

    static PrivateKeyring enter()
    {
        if (qEnvironmentVariableIsSet(kInsideVariable))
            return startDaemon();
        return runInside();
    }

private:
    static PrivateKeyring runInside()
    {
        PrivateKeyring result;
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            result.skipped = true;
            result.reason = QStringLiteral("gnome-keyring-daemon is not installed");
            return result;
        }
        const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        EXPECT_FALSE(runSession.isEmpty()) << "dbus-run-session is missing";
        if (runSession.isEmpty())
            return result;

        QTemporaryDir home;
        EXPECT_TRUE(home.isValid());
        QDir root(home.path());
        for (const char *sub : { "data", "config", "cache", "run" })
            root.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        env.insert(QString::fromLatin1(kInsideVariable), home.path());
        env.insert(QString::fromLatin1(kOuterBusVariable), env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        // GLib and libsecret are built without frame pointers: a leak report
        // (and the suppressions that name their internal functions) needs
        // the full stack of every allocation, and every GLib allocation
        // must come from malloc to be seen at all.
        env.insert(QStringLiteral("G_SLICE"), QStringLiteral("always-malloc"));
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            asan.isEmpty() ? QStringLiteral("fast_unwind_on_malloc=0") : asan + QStringLiteral(":fast_unwind_on_malloc=0"));

        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                                   .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));

        QProcess inner;
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(runSession, { QStringLiteral("--"), QCoreApplication::applicationFilePath(), filter });
        const bool finished = inner.waitForFinished(120'000);
        if (!finished) {
            inner.kill();
            inner.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(inner.readAll());
        EXPECT_TRUE(finished) << "the private keyring run did not end\n" << output.toStdString();
        EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return result;
    }

    static PrivateKeyring startDaemon()
    {
        PrivateKeyring result;
        result.inside = true;
        // Refuse to run anywhere but on a private bus with a private home.
        const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        const QString home = qEnvironmentVariable(kInsideVariable);
        if (bus.isEmpty() || bus == qEnvironmentVariable(kOuterBusVariable) || home.isEmpty()
            || qEnvironmentVariable("HOME") != home || !qEnvironmentVariable("XDG_RUNTIME_DIR").startsWith(home)) {
            ADD_FAILURE() << "not inside a private session bus";
            result.inside = false;
            return result;
        }
        QProcess daemon;
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--unlock"), QStringLiteral("--daemonize"), QStringLiteral("--components=secrets") });
        if (!daemon.waitForStarted(10'000)) {
            ADD_FAILURE() << "gnome-keyring-daemon did not start";
            result.inside = false;
            return result;
        }
        // --unlock reads the password of the login keyring from its input and
        // creates that keyring, unlocked, when it does not exist yet.
        daemon.write(kPrivateKeyringPassword);
        daemon.closeWriteChannel();
        if (!daemon.waitForFinished(30'000) || daemon.exitCode() != 0) {
            ADD_FAILURE() << "gnome-keyring-daemon failed: " << daemon.readAll().toStdString();
            result.inside = false;
        }
        return result;
    }
};

} // namespace pellum::test
