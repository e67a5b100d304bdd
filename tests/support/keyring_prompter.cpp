#include "support/keyring_prompter.h"

#include <glib.h>
#include <libsecret/secret.h>

// gcr's mock prompter, from libgcr-base-3 (installed with gnome-keyring). Debian ships its header
// only with the GTK development packages, so its calls are declared here as gcr 3 defines them.
extern "C" {
const gchar* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
void gcr_mock_prompter_expect_password_ok(const gchar* password, const gchar* first_property_name, ...);
void gcr_mock_prompter_expect_password_cancel(void);
gboolean gcr_mock_prompter_is_expecting(void);
}

namespace vesk::testing {

KeyringPrompter::KeyringPrompter() {
    const gchar* name = gcr_mock_prompter_start();
    busName_ = name == nullptr ? std::string() : std::string(name);
}

KeyringPrompter::~KeyringPrompter() { gcr_mock_prompter_stop(); }

void KeyringPrompter::expectDismissal() { gcr_mock_prompter_expect_password_cancel(); }

void KeyringPrompter::expectPassword(const std::string& password) {
    gcr_mock_prompter_expect_password_ok(password.c_str(), nullptr);
}

bool KeyringPrompter::expecting() const { return gcr_mock_prompter_is_expecting() != FALSE; }

bool restartKeyringForThisProcess(KeyringStart start, const std::string& prompter) {
    const bool restarted = restartPrivateKeyring(start, prompter);
    secret_service_disconnect();
    return restarted;
}

}  // namespace vesk::testing
