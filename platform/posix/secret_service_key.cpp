#include "posix/secret_service_key.h"

#include "posix/session_bus.h"

#include "crypto/wipe.h"

#include <libsecret/secret.h>


namespace vesk::posix {

namespace {

constexpr char kSecretApplication[] = "halvo";
constexpr char kSecretPurpose[] = "data-protection-key-v1";

const SecretSchema* secretKeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "app.halvo.Halvo.DataProtectionKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {"config-folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

struct SecretAttributes {
    explicit SecretAttributes(const std::string& configFolder) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("application"), const_cast<char*>(kSecretApplication));
        g_hash_table_insert(table, const_cast<char*>("purpose"), const_cast<char*>(kSecretPurpose));
        g_hash_table_insert(table, const_cast<char*>("config-folder"), const_cast<char*>(configFolder.c_str()));
    }
    ~SecretAttributes() { g_hash_table_unref(table); }
    SecretAttributes(const SecretAttributes&) = delete;
    SecretAttributes& operator=(const SecretAttributes&) = delete;
    GHashTable* table;
};

SecretServiceAnswer secretAnswerFor(GError* error) {
    SecretServiceAnswer answer = SecretServiceAnswer::failed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        answer = SecretServiceAnswer::locked;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        answer = SecretServiceAnswer::unavailable;
    }
    g_error_free(error);
    return answer;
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

}  // namespace

std::string secretServiceItemName(const std::string& configFolder) {
    return std::string("application=") + kSecretApplication + " purpose=" + kSecretPurpose +
           " config-folder=" + configFolder;
}

SecretServiceAnswer lookUpSecretServiceKey(const std::string& configFolder, SecretServiceKey& key) {
    if (!sessionBusAnnounced()) return SecretServiceAnswer::unavailable;
    const SecretAttributes attributes(configFolder);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        nullptr, secretKeySchema(), attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    if (error != nullptr) return secretAnswerFor(error);
    if (items == nullptr) return SecretServiceAnswer::missing;
    SecretServiceAnswer answer = SecretServiceAnswer::failed;
    SecretItem* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item)) {
        answer = SecretServiceAnswer::locked;
    } else if (SecretValue* value = secret_item_get_secret(item); value != nullptr) {
        gsize length = 0;
        const gchar* text = secret_value_get(value, &length);
        if (keyFromSecretText(text, length, key)) answer = SecretServiceAnswer::found;
        secret_value_unref(value);  // the value wipes its memory when freed
    }
    g_list_free_full(items, g_object_unref);
    return answer;
}

SecretServiceAnswer storeSecretServiceKey(const std::string& configFolder, const SecretServiceKey& key) {
    if (!sessionBusAnnounced()) return SecretServiceAnswer::unavailable;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 2 * kSecretServiceKeyLength + 1> text{};
    const crypto::WipeGuard textGuard(text);
    for (std::size_t i = 0; i < key.size(); ++i) {
        text[2 * i] = kDigits[key[i] >> 4];
        text[2 * i + 1] = kDigits[key[i] & 0x0f];
    }
    const SecretAttributes attributes(configFolder);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_storev_sync(secretKeySchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                    "Halvo data protection key", text.data(), nullptr, &error);
    if (error != nullptr) return secretAnswerFor(error);
    return stored ? SecretServiceAnswer::stored : SecretServiceAnswer::failed;
}

}  // namespace vesk::posix
