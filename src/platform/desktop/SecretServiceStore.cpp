#include "platform/desktop/SecretServiceStore.h"

#include <libsecret/secret.h>

namespace pellum::platform {

namespace {

// Items carry the service and the account as attributes; the schema name
// keeps them apart from other programs' items with the same attributes.
const SecretSchema &itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "com.ostrel.nuvora.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return schema;
}

// The attribute table of one account; owns its strings.
class Attributes {
public:
    explicit Attributes(const QString &account)
        : account_(account.toUtf8())
    {
        table_ = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table_, const_cast<char *>("service"), const_cast<char *>(kKeychainService));
        g_hash_table_insert(table_, const_cast<char *>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    GHashTable *table() const { return table_; }

private:
    QByteArray account_;
    GHashTable *table_;
};

class ErrorHolder {
public:
    ErrorHolder() = default;
    ~ErrorHolder() { g_clear_error(&error_); }
    ErrorHolder(const ErrorHolder &) = delete;
    ErrorHolder &operator=(const ErrorHolder &) = delete;
    GError **out() { return &error_; }
    const GError *get() const { return error_; }

private:
    GError *error_ = nullptr;
};

// Whether the default collection, where this store keeps its items, is
// locked. A collection loaded locked from its file may not show its items
// to a search at all, so a search that found nothing proves nothing while it
// is locked. Unknown (no such collection, or an error) counts as unlocked:
// the search's own answer stands then.
bool defaultCollectionLocked(SecretCollection **collection)
{
    ErrorHolder error;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out());
    if (!service)
        return false;
    *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out());
    g_object_unref(service);
    return *collection && secret_collection_get_locked(*collection);
}

// Unlocks the default collection through the service's own prompt; false
// when it stays locked (the prompt was dismissed or could not be shown).
bool unlockDefaultCollection(SecretCollection *collection)
{
    ErrorHolder error;
    SecretService *service = secret_collection_get_service(collection);
    GList *objects = g_list_append(nullptr, collection);
    GList *unlocked = nullptr;
    const gint count = secret_service_unlock_sync(service, objects, nullptr, &unlocked, error.out());
    g_list_free(objects);
    g_list_free_full(unlocked, g_object_unref);
    return count > 0;
}

} // namespace

int secretServiceStatus(const GError *error, const std::function<bool()> &keyringLocked)
{
    // What the error itself does not explain: a locked keyring gives odd
    // errors (or none) from some services and on some paths of the library.
    const auto unexplained = [&keyringLocked] {
        return keyringLocked && keyringLocked() ? kKeychainInteractionNotAllowed : kKeychainFailure;
    };
    if (!error)
        return unexplained();
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return kKeychainUserCancelled;
    // The collection stayed locked: the user dismissed the unlock prompt.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return kKeychainUserCancelled;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        return kKeychainItemNotFound;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        case G_DBUS_ERROR_DISCONNECTED:
        // A service on the bus that does not answer in time.
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            return kKeychainNotAvailable;
        default:
            return unexplained();
        }
    }
    // No session bus address, or the bus went away.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return kKeychainNotAvailable;
    return unexplained();
}

namespace {

// The status of a failed call, the keyring's lock state asked of the
// service when the error does not tell.
int statusOf(const GError *error)
{
    return secretServiceStatus(error, [] {
        SecretCollection *collection = nullptr;
        const bool locked = defaultCollectionLocked(&collection);
        if (collection)
            g_object_unref(collection);
        return locked;
    });
}

} // namespace

int SecretServiceStore::store(const SecretBytes &bytes, const QString &account, KeychainProtection)
{
    const Attributes attributes(account);
    SecretValue *value = secret_value_new(
        reinterpret_cast<const gchar *>(bytes.data()), static_cast<gssize>(bytes.size()), "application/octet-stream");
    const QByteArray label = QStringLiteral("Pellum (%1)").arg(account).toUtf8();
    ErrorHolder error;
    // Storing under the same attributes replaces the existing item.
    const gboolean stored = secret_password_storev_binary_sync(
        &itemSchema(), attributes.table(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, error.out());
    secret_value_unref(value);
    return stored ? kKeychainSuccess : statusOf(error.get());
}

KeychainCopy SecretServiceStore::copy(const QString &account, bool allowPrompt)
{
    KeychainCopy found = search(account, allowPrompt);
    if (found.status != kKeychainItemNotFound)
        return found;
    SecretCollection *collection = nullptr;
    const bool locked = defaultCollectionLocked(&collection);
    if (locked) {
        if (allowPrompt && unlockDefaultCollection(collection))
            found = search(account, false);
        else
            found.status = allowPrompt ? kKeychainUserCancelled : kKeychainInteractionNotAllowed;
    }
    if (collection)
        g_object_unref(collection);
    return found;
}

KeychainCopy SecretServiceStore::search(const QString &account, bool allowPrompt)
{
    const Attributes attributes(account);
    ErrorHolder error;
    // With SECRET_SEARCH_UNLOCK the service shows its own unlock prompt for
    // the collection of a locked item before the secrets are loaded.
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS | (allowPrompt ? SECRET_SEARCH_UNLOCK : 0));
    GList *items = secret_service_search_sync(nullptr, &itemSchema(), attributes.table(), flags, nullptr, error.out());
    if (error.get())
        return { statusOf(error.get()), std::nullopt };

    KeychainCopy result;
    bool sawLocked = false;
    int failure = kKeychainSuccess;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            // The search loads no secret of a locked item. The item's lock
            // state as this process last saw it may be out of date (the
            // collection was locked or unlocked since), so the service is
            // asked for the secret itself: an item that exists but cannot be
            // read now is never taken for a missing one.
            ErrorHolder loadError;
            if (secret_item_load_secret_sync(item, nullptr, loadError.out()))
                value = secret_item_get_secret(item);
            if (!value) {
                if (!loadError.get() || g_error_matches(loadError.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
                    sawLocked = true;
                else
                    failure = statusOf(loadError.get());
                continue;
            }
        }
        gsize length = 0;
        const gchar *data = secret_value_get(value, &length);
        result.status = kKeychainSuccess;
        result.bytes = SecretBytes(std::span(reinterpret_cast<const std::uint8_t *>(data), length));
        secret_value_unref(value);
        break;
    }
    g_list_free_full(items, g_object_unref);
    if (result.status == kKeychainSuccess)
        return result;
    // The collection stayed locked: the prompt was dismissed or could not
    // be shown, or no prompt was allowed.
    if (sawLocked)
        result.status = allowPrompt ? kKeychainUserCancelled : kKeychainInteractionNotAllowed;
    else if (failure != kKeychainSuccess)
        result.status = failure;
    return result;
}

void SecretServiceStore::erase(const QString &account)
{
    const Attributes attributes(account);
    ErrorHolder error;
    // Removes every matching item, duplicates left by other tools included.
    secret_password_clearv_sync(&itemSchema(), attributes.table(), nullptr, error.out());
}

SecretServiceStore &SecretServiceStore::shared()
{
    static SecretServiceStore store;
    return store;
}

} // namespace pellum::platform
