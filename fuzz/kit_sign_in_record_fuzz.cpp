// The stored sign-in record over arbitrary bytes, read as both documents. Properties: a decoded
// profile encodes to a document that decodes to the same profile, and one whose encoding is
// byte-stable (it reloads identically); a decoded entry that passes its rule does the same; the
// validators never throw and an entry's proof is 8 to 72 bytes whenever it passes; a document
// never decodes as both an entry and, through the entry wrapper, a profile.
#include "fuzz_check.h"
#include "kit/auth/sign_in_entry.h"
#include "kit/auth/stored_profile.h"
#include "kit/limits.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<StoredProfile> profile = decodeStoredProfile(bytes)) {
        const QByteArray encoded = encodeStoredProfile(*profile);
        const std::optional<StoredProfile> again = decodeStoredProfile(encoded);
        FUZZ_CHECK(again && *again == *profile);
        FUZZ_CHECK(encodeStoredProfile(*again) == encoded);
        FUZZ_CHECK(!decodeSignInEntry(encoded));
        if (isValidStoredProfile(*profile)) {
            FUZZ_CHECK(!profile->registrationSession || profile->deviceID.isEmpty());
            FUZZ_CHECK(!profile->pendingAccountDeletionUnanswered || !profile->pendingAccountDeletionID.isEmpty());
        }
    }

    if (const std::optional<SignInEntry> entry = decodeSignInEntry(bytes)) {
        if (isValidSignInEntry(*entry)) {
            FUZZ_CHECK(entry->signature.isEmpty() || (entry->signature.size() >= kMinProofSignatureBytes &&
                                                      entry->signature.size() <= kMaxProofSignatureBytes));
            const QByteArray encoded = encodeSignInEntry(*entry);
            const std::optional<SignInEntry> again = decodeSignInEntry(encoded);
            FUZZ_CHECK(again && *again == *entry);
            FUZZ_CHECK(encodeSignInEntry(*again) == encoded);
            FUZZ_CHECK(!decodeStoredProfile(encoded));
        }
    }
    return 0;
}
