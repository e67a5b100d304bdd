#include "posix/secret_service_key.h"

#include "posix/protection_report.h"
#include "posix/session_bus.h"

#include "crypto/wipe.h"

#include <libsecret/secret.h>

#include <map>
#include <mutex>
#include <optional>

namespace vesk::posix {

namespace {

constexpr char kSecretApplication[] = "halvo";
constexpr char kSecretPurpose[] = "data-protection-key-v1";
constexpr char kSecretPreviousPurpose[] = "data-protection-previous-key-v1";

const SecretSchema* secretKeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "app.halvo.Halvo.DataProtectionKey";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {"config-folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[3] = {"key-id", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// The attribute table of one item (or, without a key id, of every item of that purpose).
struct SecretAttributes {
    SecretAttributes(const char* purpose, const std::string& configFolder, const std::string* keyId = nullptr)
        : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("application"), const_cast<char*>(kSecretApplication));
        g_hash_table_insert(table, const_cast<char*>("purpose"), const_cast<char*>(purpose));
        g_hash_table_insert(table, const_cast<char*>("config-folder"), const_cast<char*>(configFolder.c_str()));
        if (keyId != nullptr) {
            g_hash_table_insert(table, const_cast<char*>("key-id"), const_cast<char*>(keyId->c_str()));
        }
    }
    ~SecretAttributes() { g_hash_table_unref(table); }
    SecretAttributes(const SecretAttributes&) = delete;
    SecretAttributes& operator=(const SecretAttributes&) = delete;
    GHashTable* table;
};

struct ErrorHolder {
    ~ErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
    GError* error = nullptr;
};

// By code: a service that is not there (no owner, no activation, no connection) is `unavailable`;
// an answer of the service itself keeps its own meaning.
SecretServiceAnswer secretAnswerFor(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
            case SECRET_ERROR_IS_LOCKED:
                return SecretServiceAnswer::locked;
            case SECRET_ERROR_NO_SUCH_OBJECT:
                return SecretServiceAnswer::missing;
            default:
                return SecretServiceAnswer::failed;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_BAD_ADDRESS:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return SecretServiceAnswer::unavailable;
            default:
                return SecretServiceAnswer::failed;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_NOT_FOUND:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CLOSED:
            case G_IO_ERROR_BROKEN_PIPE:
            case G_IO_ERROR_NOT_CONNECTED:
                return SecretServiceAnswer::unavailable;
            case G_IO_ERROR_CANCELLED:
                return SecretServiceAnswer::dismissed;
            default:
                return SecretServiceAnswer::failed;
        }
    }
    return SecretServiceAnswer::failed;
}

int secretHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool keyFromSecretText(const gchar* text, gsize length, SecretServiceKey& key) {
    if (length != 2 * key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = secretHexDigit(text[2 * i]);
        const int low = secretHexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            crypto::secureWipe(key.data(), key.size());
            return false;
        }
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The process's connection to the service (libsecret keeps one); null with the answer set. A
// session without an announced bus is never asked (libsecret would start one).
SecretService* secretService(SecretServiceAnswer& answer) {
    if (!sessionBusAnnounced()) {
        answer = SecretServiceAnswer::unavailable;
        return nullptr;
    }
    ErrorHolder failure;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &failure.error);
    if (service == nullptr) {
        answer = failure.error != nullptr ? secretAnswerFor(failure.error) : SecretServiceAnswer::unavailable;
    }
    return service;
}

// The refusals this process keeps, by running service (its bus owner): the first `locked` or
// `dismissed` each answered. While one is kept, no lookup asks that service to unlock.
std::mutex& refusalMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, SecretServiceAnswer>& refusalsBy() {
    static std::map<std::string, SecretServiceAnswer> owners;
    return owners;
}

std::string serviceOwner(SecretService* service) {
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    std::string text = owner == nullptr ? std::string() : std::string(owner);
    g_free(owner);
    return text;
}

bool mayAskToUnlock(const std::string& owner) {
    const std::lock_guard guard(refusalMutex());
    return refusalsBy().count(owner) == 0;
}

// Keeps `answer` when it is a refusal and the service gave none before; gives `answer`.
SecretServiceAnswer keptRefusal(const std::string& owner, SecretServiceAnswer answer) {
    if (answer == SecretServiceAnswer::locked || answer == SecretServiceAnswer::dismissed) {
        const std::lock_guard guard(refusalMutex());
        refusalsBy().emplace(owner, answer);
    }
    return answer;
}

// Which items a search reads, and so what it does with one that holds no key. The current item
// that holds none (not a key's text, or zeros) is unusable: the search fails, and the item is
// never replaced; it is left as it is and said in one line. A previous one is passed over and the
// others are still given: one of zeros is deleted (it can only be what a cut-short destruction
// left, kept by mistake); any other is left as it is and said in one line.
enum class SearchedItems : std::uint32_t { current = 0, previous = 1 };

// The attribute `name` of the item, or "?".
std::string itemAttribute(SecretItem* item, const char* name) {
    GHashTable* attributes = secret_item_get_attributes(item);
    const auto* value = attributes == nullptr ? nullptr : static_cast<const char*>(g_hash_table_lookup(attributes, name));
    std::string text = value == nullptr ? std::string("?") : std::string(value);
    if (attributes != nullptr) g_hash_table_unref(attributes);
    return text;
}

// Every key of the items matching `attributes`, asking once to unlock them; `missing` when there
// is no such item, `locked` when one stays locked.
SecretServiceAnswer searchKeys(const SecretAttributes& attributes, SearchedItems searched,
                               std::vector<SecretServiceKey>& keys) {
    SecretServiceAnswer answer = SecretServiceAnswer::failed;
    SecretService* service = secretService(answer);
    if (service == nullptr) return answer;
    const std::string owner = serviceOwner(service);
    const bool askToUnlock = mayAskToUnlock(owner);
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS;
    if (askToUnlock) flags |= SECRET_SEARCH_UNLOCK;
    ErrorHolder failure;
    GList* items = secret_service_search_sync(service, secretKeySchema(), attributes.table,
                                              static_cast<SecretSearchFlags>(flags), nullptr, &failure.error);
    g_object_unref(service);
    if (failure.error != nullptr) return keptRefusal(owner, secretAnswerFor(failure.error));
    if (items == nullptr) return SecretServiceAnswer::missing;
    answer = SecretServiceAnswer::found;
    for (GList* at = items; at != nullptr; at = at->next) {
        SecretItem* item = SECRET_ITEM(at->data);
        if (secret_item_get_locked(item)) {
            answer = SecretServiceAnswer::locked;
            break;
        }
        SecretValue* value = secret_item_get_secret(item);
        SecretServiceKey key{};
        bool read = false;
        const bool hadSecret = value != nullptr;
        if (hadSecret) {
            gsize length = 0;
            const gchar* text = secret_value_get(value, &length);
            read = keyFromSecretText(text, length, key);
            secret_value_unref(value);  // the value wipes its memory when freed
        }
        const char* noKey = !hadSecret ? "holds no secret"
                            : !read    ? "holds no key (not 64 lower-case hexadecimal digits)"
                                       : "holds a key of zeros";
        if (searched == SearchedItems::current && (!read || secretServiceKeyIsZero(key))) {
            reportProtectionOnce("the data-protection key item of " + itemAttribute(item, "config-folder") +
                                 " in the Secret Service " + noKey +
                                 "; it is left as it is, and no new key is made in its place");
            answer = SecretServiceAnswer::failed;
            break;
        }
        if (!read) {
            reportProtectionOnce("the previous data-protection key item key-id=" + itemAttribute(item, "key-id") +
                                 " of " + itemAttribute(item, "config-folder") + " in the Secret Service " + noKey +
                                 "; it is left as it is, and the other previous keys still open");
            continue;
        }
        if (secretServiceKeyIsZero(key)) {
            secret_item_delete_sync(item, nullptr, nullptr);  // best effort: it is never given either way
            continue;
        }
        keys.push_back(key);
        crypto::secureWipe(key.data(), key.size());
    }
    g_list_free_full(items, g_object_unref);
    if (answer != SecretServiceAnswer::found) wipeSecretServiceKeys(keys);
    return keptRefusal(owner, answer);
}

SecretServiceAnswer storeKey(const SecretAttributes& attributes, const char* label, const SecretServiceKey& key) {
    SecretServiceAnswer answer = SecretServiceAnswer::failed;
    if (secretServiceKeyIsZero(key)) return answer;
    SecretService* service = secretService(answer);
    if (service == nullptr) return answer;
    // Storing into a missing default collection makes the service ask to create one; when that
    // fails the service's own error says little, so the cause is named from what was seen first.
    ErrorHolder aliasFailure;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &aliasFailure.error);
    const bool hadDefault = collection != nullptr;
    if (collection != nullptr) g_object_unref(collection);
    const std::string owner = serviceOwner(service);
    g_object_unref(service);
    if (aliasFailure.error != nullptr) return keptRefusal(owner, secretAnswerFor(aliasFailure.error));

    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 2 * kSecretServiceKeyLength + 1> text{};
    const crypto::WipeGuard textGuard(text);
    for (std::size_t i = 0; i < key.size(); ++i) {
        text[2 * i] = kDigits[key[i] >> 4];
        text[2 * i + 1] = kDigits[key[i] & 0x0f];
    }
    ErrorHolder failure;
    const gboolean stored = secret_password_storev_sync(secretKeySchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                        label, text.data(), nullptr, &failure.error);
    if (stored) return SecretServiceAnswer::stored;
    if (!hadDefault) return SecretServiceAnswer::noDefaultKeyring;
    return keptRefusal(owner,
                       failure.error != nullptr ? secretAnswerFor(failure.error) : SecretServiceAnswer::dismissed);
}

}  // namespace

const char* secretServiceReason(SecretServiceAnswer answer) {
    switch (answer) {
        case SecretServiceAnswer::missing:
            return "the keyring holds no such item";
        case SecretServiceAnswer::locked:
            return "the keyring is locked and was not unlocked";
        case SecretServiceAnswer::unavailable:
            return "no Secret Service answers on this session";
        case SecretServiceAnswer::dismissed:
            return "the keyring's prompt was dismissed";
        case SecretServiceAnswer::noDefaultKeyring:
            return "the Secret Service has no default keyring and none was made";
        case SecretServiceAnswer::compareFailed:
            return "the key read back from the keyring is not the one stored";
        case SecretServiceAnswer::found:
        case SecretServiceAnswer::stored:
        case SecretServiceAnswer::failed:
            break;
    }
    return "the Secret Service failed";
}

std::optional<SecretServiceAnswer> secretServiceRefusal() {
    {
        const std::lock_guard guard(refusalMutex());
        if (refusalsBy().empty()) return std::nullopt;  // no service is asked for its name
    }
    SecretServiceAnswer answer = SecretServiceAnswer::failed;
    SecretService* service = secretService(answer);
    if (service == nullptr) return std::nullopt;
    const std::string owner = serviceOwner(service);
    g_object_unref(service);
    const std::lock_guard guard(refusalMutex());
    const auto kept = refusalsBy().find(owner);
    if (kept == refusalsBy().end()) return std::nullopt;
    return kept->second;
}

void allowSecretServicePromptAgain() {
    const std::lock_guard guard(refusalMutex());
    refusalsBy().clear();
}

void wipeSecretServiceKeys(std::vector<SecretServiceKey>& keys) noexcept {
    for (SecretServiceKey& key : keys) crypto::secureWipe(key.data(), key.size());
    keys.clear();
}

bool secretServiceKeyIsZero(const SecretServiceKey& key) noexcept {
    std::uint8_t any = 0;
    for (const std::uint8_t byte : key) any |= byte;
    return any == 0;
}

std::string secretServiceItemName(const std::string& configFolder) {
    return std::string("application=") + kSecretApplication + " purpose=" + kSecretPurpose +
           " config-folder=" + configFolder;
}

SecretServiceAnswer lookUpSecretServiceKey(const std::string& configFolder, SecretServiceKey& key) {
    std::vector<SecretServiceKey> keys;
    const SecretServiceAnswer answer = searchKeys(SecretAttributes(kSecretPurpose, configFolder), SearchedItems::current, keys);
    if (answer == SecretServiceAnswer::found) key = keys.front();
    wipeSecretServiceKeys(keys);
    return answer;
}

SecretServiceAnswer storeSecretServiceKey(const std::string& configFolder, const SecretServiceKey& key) {
    return storeKey(SecretAttributes(kSecretPurpose, configFolder), "Halvo data protection key", key);
}

SecretServiceAnswer lookUpPreviousSecretServiceKeys(const std::string& configFolder,
                                                    std::vector<SecretServiceKey>& keys) {
    const SecretServiceAnswer answer = searchKeys(SecretAttributes(kSecretPreviousPurpose, configFolder), SearchedItems::previous, keys);
    return answer == SecretServiceAnswer::missing ? SecretServiceAnswer::found : answer;
}

SecretServiceAnswer storePreviousSecretServiceKey(const std::string& configFolder, const std::string& keyId,
                                                  const SecretServiceKey& key) {
    return storeKey(SecretAttributes(kSecretPreviousPurpose, configFolder, &keyId),
                    "Halvo data protection key (previous, read-only)", key);
}

}  // namespace vesk::posix
