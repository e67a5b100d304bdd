/*
 * Covers the registering half of the account key ceremony: prepareRegistration creates or reuses
 * the stored master and returns its escrow and capability bundle, and validateRegistrationIntent
 * checks an intent text made of those two against the stored state. The refusal tables separate
 * input turned away before the key storage is asked from failures met later, which must leave no
 * new row or master. Many intent cases take an honest intent and alter one spot of its JSON text,
 * so they depend on the exact spelling the intent helpers write. The last test stops the runtime
 * generation and expects the ceremony to report that before anything else.
 */
#include "ceremony_test_support.h"
#include "crypto/capability_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk::runtime::testing::ceremony {
namespace {

using Status = AccountSecurityStatus;

// Uses EXPECT because ASSERT returns without a value and does not compile in a function that
// returns one. After a parse error the test is marked failed but still goes on with whatever the
// parser left in the zero-initialised bundle.
crypto::CapabilityBundle parsed(const std::string& text) {
    crypto::CapabilityBundle bundle{};
    EXPECT_EQ(crypto::capabilityBundleParse({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &bundle),
              crypto::kCryptoOk);
    return bundle;
}

// Copies the raw array into Bytes so that comparisons look at content and not at addresses. The 65
// bytes are an uncompressed P-256 point: one prefix byte and two coordinates of 32.
Bytes encryptionKeyOf(const crypto::CapabilityBundle& bundle) {
    return Bytes(bundle.encryptionPublicKey, bundle.encryptionPublicKey + 65);
}

Bytes signingKeyOf(const crypto::CapabilityBundle& bundle) {
    return Bytes(bundle.signingPublicKey, bundle.signingPublicKey + 65);
}

// Pairs the escrow and the bundle of one result. They must come from the same master, since
// validation compares the keys they name.
std::string intentOf(const AccountKeyCeremonyResult& result) {
    return enrolmentIntent(enrolmentEscrow(result.escrow, result.capabilityBundle));
}

class RegistrationTest : public CeremonyTest {};

TEST_F(RegistrationTest, FirstRegistrationCreatesTheMasterAndARepeatReusesIt) {
    const Bytes secret = recoverySecret();
    const AccountKeyCeremonyResult first =
        ceremony().prepareRegistration(bootstrapOf(kRegistering), secret, 2, generation_);
    ASSERT_EQ(first.status, Status::ok) << first.reason;
    EXPECT_EQ(first.reason, "");

    const std::optional<AccountBootstrap> stored = storedBootstrap();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->userId, kUserId);
    EXPECT_EQ(stored->securityId, kSecurityId);
    EXPECT_EQ(stored->mode, kRegistering);
    // Both checks are fatal because at(1) below throws when the key is absent, and a single entry
    // could still sit under another generation.
    ASSERT_EQ(keys_.masters.size(), 1u);
    ASSERT_EQ(keys_.masters.count(1), 1u);
    const Bytes master = keys_.masters.at(1);
    // Deriving the expected keys from the stored master ties the returned escrow and bundle to
    // what was really kept, not merely to each other.
    const PublicKeys derived = publicKeysOf(master);

    EXPECT_EQ(first.escrow.generation, 1u);
    EXPECT_EQ(first.escrow.kdfVersion, 2u);
    EXPECT_EQ(first.escrow.publicKey, derived.encryption);
    const crypto::CapabilityBundle bundle = parsed(first.capabilityBundle);
    EXPECT_EQ(std::string(bundle.subjectUserId), kUserId);
    EXPECT_EQ(std::string(bundle.subjectSecurityAccountId), kSecurityId);
    EXPECT_EQ(bundle.generation, 1);
    EXPECT_EQ(encryptionKeyOf(bundle), derived.encryption);
    EXPECT_EQ(signingKeyOf(bundle), derived.signing);
    // The composition's own check of what it sent: the escrow opens to the stored master.
    EXPECT_EQ(ceremony().validateRegistrationIntent(bootstrapOf(kRegistering), intentOf(first), generation_,
                                                    std::span<const std::uint8_t>(secret), 2),
              Status::ok);

    // The second call finds both the row and the master. It wraps that same master anew, so the
    // public key stays equal while salt, nonce and blob must all differ from the first escrow.
    const AccountKeyCeremonyResult second =
        ceremony().prepareRegistration(bootstrapOf(kRegistering), secret, 2, generation_);
    ASSERT_EQ(second.status, Status::ok) << second.reason;
    EXPECT_EQ(keys_.masters.size(), 1u);
    EXPECT_EQ(keys_.masters.at(1), master);
    EXPECT_EQ(second.escrow.publicKey, first.escrow.publicKey);
    EXPECT_NE(second.escrow.salt, first.escrow.salt);
    EXPECT_NE(second.escrow.nonce, first.escrow.nonce);
    EXPECT_NE(second.escrow.blob, first.escrow.blob);
    // The bundles are compared by their keys and not as text, because a newly made signature need
    // not repeat byte for byte.
    const crypto::CapabilityBundle again = parsed(second.capabilityBundle);
    EXPECT_EQ(encryptionKeyOf(again), derived.encryption);
    EXPECT_EQ(signingKeyOf(again), derived.signing);
}

TEST_F(RegistrationTest, SchemeOneTakesALongSecretAndItsIntentIsCheckedInFormOnly) {
    // The longest secret tried with success for scheme 1; one byte more is refused in the input
    // table below.
    const Bytes secret(256, 0x61);
    const AccountKeyCeremonyResult result =
        ceremony().prepareRegistration(bootstrapOf(kRegistering), secret, 1, generation_);
    ASSERT_EQ(result.status, Status::ok) << result.reason;
    EXPECT_EQ(result.escrow.kdfVersion, 1u);
    const std::string intent = intentOf(result);
    EXPECT_EQ(ceremony().validateRegistrationIntent(bootstrapOf(kRegistering), intent, generation_,
                                                    std::span<const std::uint8_t>(secret), 1),
              Status::ok);
    // Twelve bytes pass the length rule of scheme 1, so the case shows that a wrong secret goes
    // unnoticed there, not merely that a malformed one does.
    const Bytes wrongSecret(12, 0x62);  // not unwrapped in scheme 1
    EXPECT_EQ(ceremony().validateRegistrationIntent(bootstrapOf(kRegistering), intent, generation_,
                                                    std::span<const std::uint8_t>(wrongSecret), 1),
              Status::ok);
    // The escrow names scheme 1 while the caller expects scheme 2.
    EXPECT_EQ(ceremony().validateRegistrationIntent(bootstrapOf(kRegistering), intent, generation_,
                                                    std::span<const std::uint8_t>(recoverySecret()), 2),
              Status::conflict);
}

// The master lives in the key storage, outside the database transaction, so a rollback can remove
// the row and leave the master. The test seeds just that state and expects registration to adopt
// the master; replacing it would change the account's keys.
TEST_F(RegistrationTest, AMasterLeftBehindByARolledBackRegistrationIsReused) {
    keys_.masters[1] = masterOf(0x23);
    const AccountKeyCeremonyResult result =
        ceremony().prepareRegistration(bootstrapOf(kRegistering), recoverySecret(), 2, generation_);
    ASSERT_EQ(result.status, Status::ok) << result.reason;
    EXPECT_EQ(keys_.masters.at(1), masterOf(0x23));
    EXPECT_EQ(result.escrow.publicKey, publicKeysOf(masterOf(0x23)).encryption);
    EXPECT_TRUE(storedBootstrap().has_value());
}

struct InputRefusal {
    const char* name;
    AccountBootstrap bootstrap;
    std::size_t secretLength;
    std::uint32_t kdfVersion;
};

TEST_F(RegistrationTest, RefusesInputBeforeAnyTransaction) {
    AccountBootstrap upperCase = bootstrapOf(kRegistering);
    upperCase.userId[0] = 'A';
    // The id "042" equals 42 as a number but not as text, and is refused because ids are compared
    // in their canonical spelling. Scheme 1 is probed on both sides of its length range, with 7
    // and 257.
    const InputRefusal cases[] = {
        {"recovering mode", bootstrapOf(kRecovering), 10, 2},
        {"user id not canonical", upperCase, 10, 2},
        {"security id with leading zero", bootstrapOf(kRegistering, "042"), 10, 2},
        {"scheme 2, secret of 9", bootstrapOf(kRegistering), 9, 2},
        {"scheme 1, secret of 7", bootstrapOf(kRegistering), 7, 1},
        {"scheme 1, secret of 257", bootstrapOf(kRegistering), 257, 1},
        {"unknown scheme", bootstrapOf(kRegistering), 10, 3},
    };
    for (const InputRefusal& c : cases) {
        const AccountKeyCeremonyResult result =
            ceremony().prepareRegistration(c.bootstrap, Bytes(c.secretLength, 7), c.kdfVersion, generation_);
        EXPECT_EQ(result.status, Status::invalid) << c.name;
        EXPECT_EQ(result.reason, "invalid_registration_input") << c.name;
    }
    // Checked once after the loop: the storage is not reset between these cases, so a single load
    // in any of them would show here.
    EXPECT_EQ(keys_.masterLoads, 0);
    EXPECT_EQ(count("account_security_bootstrap"), 0);
}

struct StoredRefusal {
    const char* name;
    std::function<void(RegistrationTest&)> arrange;
    const char* profile;
    Status status;
    const char* reason;
    // True only where arrange has seeded the row itself. It means that an existing row survives
    // the refusal, not that registration wrote one.
    bool bootstrapAfter;
};

// Each of these ends before the escrow is wrapped, and a failed first registration leaves no
// bootstrap row.
TEST_F(RegistrationTest, RefusalsInsideTheTransactionRollBack) {
    // A row without its master is not repaired by creating a new master: the answer is unavailable
    // and the masters stay empty. This is the reverse of the rolled-back registration above, where
    // a master without a row is reused. In the case with AccountMasterStore::differs the load
    // finds nothing and the store then reports a different master, as it would if another writer
    // came in between.
    const std::vector<StoredRefusal> cases = {
        {"bootstrap of another security id",
         [](RegistrationTest& t) { t.seedBootstrap(bootstrapOf(kRegistering, "4343")); },
         "profile-a", Status::conflict, "", true},
        {"bootstrap of a recovering device", [](RegistrationTest& t) { t.seedBootstrap(bootstrapOf(kRecovering)); },
         "profile-a", Status::conflict, "", true},
        {"bootstrap without its master", [](RegistrationTest& t) { t.seedBootstrap(bootstrapOf(kRegistering)); },
         "profile-a", Status::unavailable, "master_missing_after_bootstrap", true},
        {"storage fails to load", [](RegistrationTest& t) { t.keys_.loadFailure = RecordLoadStatus::failed; },
         "profile-a", Status::unavailable, "master_load_failed", false},
        {"storage fails to store", [](RegistrationTest& t) { t.keys_.storeFailure = AccountMasterStore::failed; },
         "profile-a", Status::unavailable, "", false},
        {"another master stored meanwhile",
         [](RegistrationTest& t) { t.keys_.storeFailure = AccountMasterStore::differs; }, "profile-a",
         Status::conflict, "", false},
        {"database of another profile", [](RegistrationTest&) {}, "profile-b", Status::conflict,
         "registration_transaction_failed", false},
    };
    for (const StoredRefusal& c : cases) {
        clearBootstrap();
        keys_ = MemorySecureKeyStorage{};
        c.arrange(*this);
        const AccountKeyCeremonyResult result =
            ceremony(c.profile).prepareRegistration(bootstrapOf(kRegistering), recoverySecret(), 2, generation_);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        // A refused registration returns neither part of an enrolment, so the caller has nothing
        // it could send by mistake.
        EXPECT_EQ(result.capabilityBundle, "") << c.name;
        EXPECT_TRUE(result.escrow.blob.empty()) << c.name;
        EXPECT_EQ(count("account_security_bootstrap"), c.bootstrapAfter ? 1 : 0) << c.name;
        // No case seeds a master, so an empty map is the right expectation even where the store
        // was made to fail.
        EXPECT_TRUE(keys_.masters.empty()) << c.name;
    }
}

// Every intent case starts from a registered device holding the shared registration's master.
struct IntentCase {
    const char* name;
    std::function<std::string(const Registration&)> intent;
    // With no secret the escrow is not read at all, and even an intent lacking one is accepted.
    // With a secret the escrow must be present and, in scheme 2, open to the stored master.
    std::optional<Bytes> secret;
    std::uint32_t kdfVersion;
    Status expected;
    // The default state is a registered device. A case with its own arrange replaces this whole
    // function, so it must seed the row and the master itself where it needs them.
    std::function<void(RegistrationTest&)> arrange = [](RegistrationTest& t) {
        t.seedBootstrap(bootstrapOf(kRegistering));
        t.keys_.masters[1] = sharedRegistration().master;
    };
    AccountBootstrap bootstrap = bootstrapOf(kRegistering);
};

std::string honest(const Registration& r) { return enrolmentIntent(enrolmentEscrow(r.escrow, r.bundle)); }

// Swaps the bundle and leaves the honest escrow in place, so a refusal comes from the bundle.
std::string withBundle(const Registration& r, const std::string& bundle) {
    return enrolmentIntent(enrolmentEscrow(r.escrow, bundle));
}

// The intent with `from` replaced once by `to`.
std::function<std::string(const Registration&)> edited(std::string from, std::string to) {
    // Captures copies, since the returned function is called after the parameters are gone.
    return [from, to](const Registration& r) {
        std::string text = honest(r);
        const std::size_t at = text.find(from);
        // If the intent's spelling changed, the edit would silently do nothing and the case would
        // test an honest intent; this makes that visible. The condition below is still needed, as
        // replace throws for a position of npos.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
}

TEST_F(RegistrationTest, ValidateRegistrationIntentChecksBundleEscrowAndStoredMaster) {
    const Registration& shared = sharedRegistration();
    // With an empty bundle many cases would end in invalid for a reason other than the one they
    // name, so the test stops here.
    ASSERT_FALSE(shared.bundle.empty());
    const Bytes master = shared.master;
    const Bytes other = masterOf(0x77);
    // Includes the opening quote of the value, so text appended to it lands at the start of the
    // bundle string.
    const std::string bundleKey = "\"capabilityBundle\":\"";
    // The reader is expected to recognise the escrow by this exact text. Changing the generation
    // to 2 therefore counts as a missing escrow, and a second occurrence as an ambiguous one.
    const std::string escrowPrefix = "\"escrow\":{\"generation\":1,";
    // A bundle naming other keys is signed by those same keys, so its signature holds and the
    // stored master is what it conflicts with. A bundle with the right keys and another signer is
    // rejected instead.
    const std::vector<IntentCase> cases = {
        {"escrow opens to the stored master", honest, recoverySecret(), 2, Status::ok},
        {"no secret: escrow not read", honest, std::nullopt, 2, Status::ok},
        {"no secret and no escrow at all",
         [](const Registration& r) {
             // Escapes only the quotes, turning {"a":1} into {\"a\":1}. That is enough because the
             // bundle writer emits no backslash, which a test further down verifies.
             std::string escaped;
             for (const char c : r.bundle) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
             return "{\"capabilityBundle\":\"" + escaped + "\"}";
         },
         std::nullopt, 2, Status::ok},
        {"wrong recovery secret", honest, otherRecoverySecret(), 2, Status::rejected},
        {"escape \\n in the bundle", edited(bundleKey, bundleKey + "\\n"), std::nullopt, 2, Status::invalid},
        {"escape \\/ standing for a solidus of the bundle",
         [bundleKey](const Registration& r) {
             std::string text = honest(r);
             // The search starts at the bundle so that the backslash goes into its value. JSON
             // reads \/ and / as the same character, hence the refusal concerns the escape and not
             // the decoded bundle.
             const std::size_t solidus = text.find('/', text.find(bundleKey));
             EXPECT_NE(solidus, std::string::npos);
             if (solidus != std::string::npos) text.insert(solidus, "\\");
             return text;
         },
         std::nullopt, 2, Status::invalid},
        {"escaped backslash makes the bundle unparsable", edited(bundleKey, bundleKey + "\\\\"), std::nullopt, 2,
         Status::invalid},
        {"bundle value without closing quote",
         [bundleKey](const Registration& r) {
             const std::string text = honest(r);
             // Ends the text ten characters into the value, so the input runs out before an
             // unescaped quote closes it.
             return text.substr(0, text.find(bundleKey) + bundleKey.size() + 10);
         },
         std::nullopt, 2, Status::invalid},
        {"no bundle", edited(bundleKey, "\"bundle\":\""), std::nullopt, 2, Status::invalid},
        {"bundle of another security id",
         [&](const Registration& r) { return withBundle(r, bundleText(master, master, master, "4343")); },
         std::nullopt, 2, Status::invalid},
        {"bundle of generation 2",
         [&](const Registration& r) { return withBundle(r, bundleText(master, master, master, kSecurityId, 2)); },
         std::nullopt, 2, Status::invalid},
        {"bundle signed by another key",
         [&](const Registration& r) { return withBundle(r, bundleText(master, master, other)); }, std::nullopt, 2,
         Status::rejected},
        {"bundle naming other keys",
         [&](const Registration& r) { return withBundle(r, bundleText(other, other, other)); }, std::nullopt, 2,
         Status::conflict},
        {"escrow prefix twice",
         [escrowPrefix](const Registration& r) {
             std::string text = honest(r);
             // Inserts before the final brace, giving "previous":{"escrow":{"generation":1,"x":1}}
             // as one more member. The text remains well-formed JSON; only the repeated prefix is
             // at fault.
             text.insert(text.size() - 1, ",\"previous\":{" + escrowPrefix + "\"x\":1}}");
             return text;
         },
         recoverySecret(), 2, Status::invalid},
        {"escrow missing", edited(escrowPrefix, "\"escrow\":{\"generation\":2,"), recoverySecret(), 2,
         Status::invalid},
        {"escrow names scheme 1", edited("\"kdfVersion\":2", "\"kdfVersion\":1"), recoverySecret(), 2,
         Status::conflict},
        {"escrow scheme not a digit 1 or 2", edited("\"kdfVersion\":2", "\"kdfVersion\":3"), recoverySecret(), 2,
         Status::invalid},
        {"escrow without salt", edited(",\"salt\":\"", ",\"pepper\":\""), recoverySecret(), 2, Status::conflict},
        {"escrow key other than the bundle's",
         [&](const Registration& r) {
             // Works on a copy, because the shared registration serves the other cases too.
             AccountMasterEscrow escrow = r.escrow;
             escrow.publicKey = publicKeysOf(other).encryption;
             return enrolmentIntent(enrolmentEscrow(escrow, r.bundle));
         },
         recoverySecret(), 2, Status::invalid},
        {"escrow nonce not canonical Base64",
         [](const Registration& r) {
             std::string text = honest(r);
             // The 9 skips "nonce":" with its quotes and colon. A nonce of 12 bytes takes 16
             // Base64 characters; the first becomes an exclamation mark and the other 15 stay, so
             // the length is right and only the alphabet is violated.
             const std::size_t at = text.find("\"nonce\":\"") + 9;
             text.replace(at, 16, "!" + text.substr(at + 1, 15));
             return text;
         },
         recoverySecret(), 2, Status::invalid},
        {"escrow of another master under the same secret, naming this key",
         [&](const Registration& r) {
             const CryptoCoreHandle handle;
             AccountMasterWrapResult wrapped = wrapAccountMaster(handle, other, recoverySecret(), 1, 2, kUserId);
             EXPECT_EQ(wrapped.status, AccountEscrowStatus::ok);
             // Naming the bundle's key lets this escrow pass the key comparison, and the secret
             // does open it. Only the master that comes out can reveal the mismatch.
             wrapped.escrow.publicKey = r.escrow.publicKey;
             return enrolmentIntent(enrolmentEscrow(wrapped.escrow, r.bundle));
         },
         recoverySecret(), 2, Status::rejected},
        {"unknown scheme", honest, recoverySecret(), 3, Status::invalid},
        {"scheme 2 with a secret of 9", honest, Bytes(9, 1), 2, Status::invalid},
        {"intent over 32768 bytes", [](const Registration& r) { return honest(r) + std::string(32768, ' '); },
         std::nullopt, 2, Status::invalid},
        {"caller's bootstrap of a recovering device", honest, std::nullopt, 2, Status::invalid,
         IntentCase{}.arrange, bootstrapOf(kRecovering)},
        {"no bootstrap stored", honest, std::nullopt, 2, Status::notFound,
         [](RegistrationTest& t) { t.keys_.masters[1] = sharedRegistration().master; }},
        {"stored bootstrap of a recovering device", honest, std::nullopt, 2, Status::conflict,
         [](RegistrationTest& t) {
             // The master is the right one, which leaves the mode of the stored row as the sole
             // cause of the conflict.
             t.seedBootstrap(bootstrapOf(kRecovering));
             t.keys_.masters[1] = sharedRegistration().master;
         }},
        {"no master stored", honest, std::nullopt, 2, Status::notFound,
         [](RegistrationTest& t) { t.seedBootstrap(bootstrapOf(kRegistering)); }},
        {"another master stored", honest, std::nullopt, 2, Status::conflict,
         [other](RegistrationTest& t) {
             t.seedBootstrap(bootstrapOf(kRegistering));
             t.keys_.masters[1] = other;
         }},
        {"storage fails", honest, std::nullopt, 2, Status::unavailable,
         [](RegistrationTest& t) {
             t.seedBootstrap(bootstrapOf(kRegistering));
             // No master is seeded either, so the test shows that a failing load is reported as
             // unavailable and not as a missing master.
             t.keys_.loadFailure = RecordLoadStatus::failed;
         }},
    };
    for (const IntentCase& c : cases) {
        clearBootstrap();
        keys_ = MemorySecureKeyStorage{};
        c.arrange(*this);
        const std::int64_t changes = totalChanges();
        const std::string intent = c.intent(shared);
        std::optional<std::span<const std::uint8_t>> secret;
        // The span does not own its bytes; it points into the case, which outlives the call.
        if (c.secret) secret = std::span<const std::uint8_t>(*c.secret);
        EXPECT_EQ(ceremony().validateRegistrationIntent(c.bootstrap, intent, generation_, secret, c.kdfVersion),
                  c.expected)
            << c.name;
        // Holds for the accepted intents as well: validation only reads. The store counter can be
        // compared with zero because the storage is new for each case and arrange writes to the
        // map directly.
        EXPECT_EQ(totalChanges(), changes) << c.name;
        EXPECT_EQ(keys_.masterStores, 0) << c.name;
    }
}

TEST(RegistrationBundleTextTest, TheBundleWriterNeverEscapesASolidus) {
    // The intent reader takes only \" and \\ as escapes; a bundle written with "\/" could not be
    // read back. Base64 keys and signatures carry '/' often; it must stand bare.
    std::size_t solidi = 0;
    for (std::uint8_t seed = 1; seed <= 8; ++seed) {
        const Bytes master = masterOf(seed);
        const std::string text = bundleText(master, master, master);
        ASSERT_FALSE(text.empty());
        // Looks for any backslash, which is stricter than looking for \/ and also justifies
        // escaping nothing but quotes in the intent case above.
        EXPECT_EQ(text.find('\\'), std::string::npos) << text;
        solidi += static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
    }
    // Without at least one solidus among the eight bundles the loop would have proved nothing.
    EXPECT_GT(solidi, 0u);
}

TEST_F(RegistrationTest, EveryOperationAnswersStaleGenerationFirst) {
    // The generation must be stopped before the calls below, all of which still pass it in.
    ASSERT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done);
    AccountKeyCeremony stale = ceremony();
    const AccountKeyCeremonyResult prepared =
        stale.prepareRegistration(bootstrapOf(kRegistering), recoverySecret(), 2, generation_);
    EXPECT_EQ(prepared.status, Status::staleGeneration);
    EXPECT_EQ(prepared.reason, "stale_generation");
    // An empty intent, like the empty bundle given to recover, could not pass validation. Getting
    // staleGeneration instead of invalid shows which check comes first.
    EXPECT_EQ(stale.validateRegistrationIntent(bootstrapOf(kRegistering), "", generation_, std::nullopt, 2),
              Status::staleGeneration);
    const AccountKeyCeremonyResult recovered =
        stale.recover(bootstrapOf(kRecovering), recoveryInputOf(sharedRegistration()), "", generation_);
    EXPECT_EQ(recovered.status, Status::staleGeneration);
    EXPECT_EQ(recovered.reason, "stale_generation");
    const AccountRecoveryProofResult proof =
        stale.signRecoveryProof(bootstrapOf(kRecovering), 1, kDeviceId, Bytes(32), generation_);
    EXPECT_EQ(proof.status, Status::staleGeneration);
    EXPECT_TRUE(proof.signature.empty());
    EXPECT_EQ(stale.validateRecovery(bootstrapOf(kRecovering), 1, generation_), Status::staleGeneration);
    // Not even a read of the key storage may happen for a stopped generation.
    EXPECT_EQ(keys_.masterLoads, 0);
}

}  // namespace
}  // namespace vesk::runtime::testing::ceremony
