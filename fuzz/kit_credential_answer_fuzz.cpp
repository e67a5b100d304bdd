// The sign-in and registration answer as a whole (Authentication::acceptCredentials) over
// arbitrary bytes, against a real sign-in store in a temporary folder. The first byte chooses a
// sign-in or a registration answer; the rest is the body of the accepted status.
// Properties: a taken answer reports no failure and stores exactly what it reports: a session
// answer a valid profile with its token (a registration's marked as a registration session), a
// replacement answer (sign-in only) a valid entry and no profile; a refused answer stores nothing
// and holds nothing; nothing throws.
#include "fuzz_check.h"
#include "fuzz_temp_folder.h"
#include "kit/auth/authentication.h"
#include "kit/auth/sign_in_record.h"
#include "kit/auth/stored_profile.h"

#include "windows/auth_record_store.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vesk::kit {

struct CredentialAnswerProbe {
    static CredentialResult accept(Authentication& authentication, const QByteArray& body, bool registration) {
        return authentication.acceptCredentials(body, registration);
    }
};

}  // namespace vesk::kit

using namespace vesk;
using namespace vesk::kit;

namespace {

// The sign-in store in a folder of its own, its data-protection key under that folder's own
// configuration folder: the fuzzer never touches the real home.
struct CredentialAnswerStore {
    CredentialAnswerStore() {
        const std::string root = std::filesystem::canonical(folder.path()).string();
        const std::string config = root + "/config";
        FUZZ_SET_UP(::mkdir(config.c_str(), 0700) == 0, "the configuration folder");
        FUZZ_SET_UP(::setenv("XDG_CONFIG_HOME", config.c_str(), 1) == 0, "environment");
        store = windows_platform::AuthRecordStore::open(root + "/sign-in");
    }
    FuzzTempFolder folder;
    std::unique_ptr<windows_platform::AuthRecordStore> store;
};

CredentialAnswerStore& credentialAnswerStore() {
    static CredentialAnswerStore made;
    FUZZ_SET_UP(made.store != nullptr, "the sign-in store");
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const windows_platform::AuthRecordStore& store = *credentialAnswerStore().store;
    FUZZ_SET_UP(store.remove(), "emptying the sign-in store");
    const bool registration = (data[0] & 1) != 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    AuthenticationEnvironment environment;
    environment.signInStore = credentialAnswerStore().store.get();
    Authentication authentication(environment);
    const CredentialResult result = CredentialAnswerProbe::accept(authentication, body, registration);

    std::optional<StoredProfile> profile;
    std::optional<SignInEntry> entry;
    FUZZ_CHECK(loadSignInRecord(store, profile, entry));
    if (!result.profile) {
        FUZZ_CHECK(result.outcome != CredentialOutcome::Invalid);
        FUZZ_CHECK(!profile && !entry);
        FUZZ_CHECK(!authentication.currentProfile());
        return 0;
    }
    FUZZ_CHECK(result.outcome == CredentialOutcome::Invalid);
    FUZZ_CHECK(profile.has_value() != entry.has_value());
    if (profile) {
        FUZZ_CHECK(isValidStoredProfile(*profile));
        FUZZ_CHECK(!profile->token.isEmpty());
        FUZZ_CHECK(!registration || profile->registrationSession);
        FUZZ_CHECK(Authentication::profileSummary(*profile) == *result.profile);
        FUZZ_CHECK(authentication.currentProfile() == result.profile);
    } else {
        FUZZ_CHECK(!registration);
        FUZZ_CHECK(isValidSignInEntry(*entry));
        FUZZ_CHECK(Authentication::entrySummary(*entry) == *result.profile);
        FUZZ_CHECK(!authentication.currentProfile());
    }
    return 0;
}
