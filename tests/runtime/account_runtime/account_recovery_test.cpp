/*
 * Exercises the restoring half of the account key ceremony: recover turns an escrow, a secret and
 * a capability bundle into a stored master and a bootstrap row, and signRecoveryProof and
 * validateRecovery answer from that stored state. The table-driven tests reset the key storage and
 * the row before each case, let the case arrange its own state, take a snapshot, call the ceremony
 * and compare. Since arranging comes before the snapshot, rows and masters seeded by a case do not
 * count as writes by the ceremony. The cases share the fixture's keys_ and database, so the reset
 * cannot be skipped.
 */
#include "ceremony_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing::ceremony {
namespace {

using Status = AccountSecurityStatus;

class RecoveryTest : public CeremonyTest {};

TEST_F(RecoveryTest, RecoverStoresTheMasterOnceAndARepeatSucceeds) {
    const Registration& shared = sharedRegistration();
    // Two kinds of generation are in play: generation_ belongs to the runtime lifecycle, while the
    // literal 1 further down is the account generation, which is also the key into keys_.masters.
    const AccountKeyCeremonyResult first =
        ceremony().recover(bootstrapOf(kRecovering), recoveryInputOf(shared), shared.bundle, generation_);
    ASSERT_EQ(first.status, Status::ok) << first.reason;
    EXPECT_EQ(first.reason, "");
    // Recovery shares its result type with registration but produces no escrow or bundle of its
    // own, so both must come back empty.
    EXPECT_TRUE(first.escrow.blob.empty());
    EXPECT_EQ(first.capabilityBundle, "");
    ASSERT_EQ(keys_.masters.size(), 1u);
    EXPECT_EQ(keys_.masters.at(1), shared.master);
    const std::optional<AccountBootstrap> stored = storedBootstrap();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->mode, kRecovering);
    EXPECT_EQ(ceremony().validateRecovery(bootstrapOf(kRecovering), 1, generation_), Status::ok);

    // The same input now meets the row and master left by the first call. An equal master must
    // count as success, whereas a different one under the same generation is a conflict in the
    // table below.
    const AccountKeyCeremonyResult repeat =
        ceremony().recover(bootstrapOf(kRecovering), recoveryInputOf(shared), shared.bundle, generation_);
    EXPECT_EQ(repeat.status, Status::ok) << repeat.reason;
    EXPECT_EQ(keys_.masters.at(1), shared.master);
}

struct RecoverCase {
    const char* name;
    std::function<void(AccountRecoveryInput&)> change;
    std::function<std::string(const Registration&)> bundle;
    std::function<void(RecoveryTest&)> arrange;
    Status status;
    const char* reason;
    // The last two members have defaults so that a case names them only when it departs from them.
    // Aggregate initialisation is positional, so the case that changes the profile has to spell
    // out the bootstrap as well.
    AccountBootstrap bootstrap = bootstrapOf(kRecovering);
    const char* profile = "profile-a";
};

// These three fill the columns a case does not vary. The loop calls every callback without testing
// it, and an empty std::function would throw.
void unchanged(AccountRecoveryInput&) {}
std::string sharedBundle(const Registration& r) { return r.bundle; }
void nothing(RecoveryTest&) {}

// The status tells the kinds of failure apart: invalid for malformed or mismatching input,
// rejected for a failed cryptographic check, conflict for a stored account, master or database
// that belongs elsewhere, unavailable for failing key storage.
TEST_F(RecoveryTest, AFailedRecoveryStoresNothingAndLeavesNoBootstrap) {
    const Registration& shared = sharedRegistration();
    ASSERT_EQ(shared.escrow.kdfVersion, 2u);
    const Bytes master = shared.master;
    // Supplies keys that do not belong to the account. In bundleText(master, other, other) the
    // signature fits the signing key the bundle names, so only the comparison with the recovered
    // master can fail; in bundleText(master, master, other) the named keys are right and the
    // signature itself is wrong.
    const Bytes other = masterOf(0x77);
    AccountBootstrap registering = bootstrapOf(kRegistering);
    // A wrong blob size is not always an input error: one byte short, at 47, it gets as far as the
    // unwrap and is rejected there, while an empty blob and one of 1025 bytes are invalid input.
    // Likewise 2147483648 is 2^31, the first generation past the limit.
    const std::vector<RecoverCase> cases = {
        {"wrong recovery secret",
         [](AccountRecoveryInput& in) { in.secret = SensitiveBytes(otherRecoverySecret()); }, sharedBundle, nothing,
         Status::rejected, "recovery_unwrap_failed"},
        {"blob of 47: refused by the unwrap", [](AccountRecoveryInput& in) { in.blob.pop_back(); }, sharedBundle,
         nothing, Status::rejected, "recovery_unwrap_failed"},
        {"bundle's signing key is not the master's", unchanged,
         [&](const Registration&) { return bundleText(master, other, other); }, nothing, Status::rejected,
         "recovery_signing_key_mismatch"},
        {"another master under the generation", unchanged, sharedBundle,
         [other](RecoveryTest& t) { t.keys_.masters[1] = other; }, Status::conflict, ""},
        {"storage fails to store", unchanged, sharedBundle,
         [](RecoveryTest& t) { t.keys_.storeFailure = AccountMasterStore::failed; }, Status::unavailable, ""},
        {"storage fails to load", unchanged, sharedBundle,
         [](RecoveryTest& t) { t.keys_.loadFailure = RecordLoadStatus::failed; },
         Status::unavailable, "master_load_failed"},
        {"bootstrap of another account", unchanged, sharedBundle,
         [](RecoveryTest& t) { t.seedBootstrap(bootstrapOf(kRecovering, "4343")); }, Status::conflict, ""},
        {"bundle signed by another key", unchanged,
         [&](const Registration&) { return bundleText(master, master, other); }, nothing, Status::rejected,
         "recovery_bundle_invalid"},
        {"bundle of generation 2", unchanged,
         [&](const Registration&) { return bundleText(master, master, master, kSecurityId, 2); }, nothing,
         Status::invalid, "recovery_bundle_mismatch"},
        {"bundle of another security id", unchanged,
         [&](const Registration&) { return bundleText(master, master, master, "4343"); }, nothing, Status::invalid,
         "recovery_bundle_mismatch"},
        {"escrow key not the bundle's", [&](AccountRecoveryInput& in) { in.publicKey = publicKeysOf(other).encryption; },
         sharedBundle, nothing, Status::invalid, "recovery_bundle_mismatch"},
        {"bundle not parsable", unchanged, [](const Registration&) { return std::string("{}"); }, nothing,
         Status::invalid, "recovery_bundle_mismatch"},
        {"registering bootstrap", unchanged, sharedBundle, nothing, Status::invalid, "invalid_recovery_input",
         registering},
        {"account id differs in case", [](AccountRecoveryInput& in) { in.accountId[0] = 'A'; }, sharedBundle, nothing,
         Status::invalid, "invalid_recovery_input"},
        {"generation 0", [](AccountRecoveryInput& in) { in.generation = 0; }, sharedBundle, nothing, Status::invalid,
         "invalid_recovery_input"},
        {"generation above 2^31-1", [](AccountRecoveryInput& in) { in.generation = 2147483648u; }, sharedBundle,
         nothing, Status::invalid, "invalid_recovery_input"},
        {"bundle over 2048 bytes", unchanged, [](const Registration& r) { return r.bundle + std::string(2049, ' '); },
         nothing, Status::invalid, "invalid_recovery_input"},
        {"scheme 1 with a secret of 7",
         [](AccountRecoveryInput& in) {
             // The scheme changes along with the secret, so that the seven bytes are judged by the
             // rule for scheme 1.
             in.kdfVersion = kEscrowKdfSecret;
             in.secret = SensitiveBytes(Bytes(7, 1));
         },
         sharedBundle, nothing, Status::invalid, "invalid_recovery_input"},
        {"unknown scheme", [](AccountRecoveryInput& in) { in.kdfVersion = 3; }, sharedBundle, nothing,
         Status::invalid, "invalid_recovery_input"},
        {"empty blob", [](AccountRecoveryInput& in) { in.blob.clear(); }, sharedBundle, nothing, Status::invalid,
         "invalid_recovery_input"},
        {"blob of 1025", [](AccountRecoveryInput& in) { in.blob.resize(1025); }, sharedBundle, nothing,
         Status::invalid, "invalid_recovery_input"},
        {"nonce of 11", [](AccountRecoveryInput& in) { in.nonce.pop_back(); }, sharedBundle, nothing, Status::invalid,
         "invalid_recovery_input"},
        {"database of another profile", unchanged, sharedBundle, nothing, Status::conflict,
         "recovery_transaction_failed", bootstrapOf(kRecovering), "profile-b"},
    };
    for (const RecoverCase& c : cases) {
        clearBootstrap();
        keys_ = MemorySecureKeyStorage{};
        c.arrange(*this);
        // The expectation is an unchanged count, not zero, because the case with another account's
        // bootstrap starts with one row and must keep it. The copy of the masters serves the same
        // purpose.
        const std::int64_t bootstrapRows = count("account_security_bootstrap");
        const auto mastersBefore = keys_.masters;
        AccountRecoveryInput input = recoveryInputOf(shared);
        c.change(input);
        const AccountKeyCeremonyResult result =
            ceremony(c.profile).recover(c.bootstrap, input, c.bundle(shared), generation_);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        EXPECT_EQ(count("account_security_bootstrap"), bootstrapRows) << c.name;
        EXPECT_EQ(keys_.masters, mastersBefore) << c.name;
    }
}

// Starts from the state a successful recovery leaves, written directly so that a fault in recover
// cannot fail these tests.
class RecoveryProofTest : public CeremonyTest {
public:
    void SetUp() override {
        CeremonyTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the seeding would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        seedBootstrap(bootstrapOf(kRecovering));
        keys_.masters[1] = masterOf(0x11);
    }
};

TEST_F(RecoveryProofTest, TheProofVerifiesOverTheEnrolmentStatement) {
    const AccountRecoveryProofResult proof =
        ceremony().signRecoveryProof(bootstrapOf(kRecovering), 1, kDeviceId, challenge(), generation_);
    ASSERT_EQ(proof.status, Status::ok);
    // The length differs from one signature to the next, hence a range. A DER-encoded P-256
    // signature has at most 72 bytes: two integers of up to 35 with their headers, plus 2 for the
    // sequence.
    ASSERT_GE(proof.signature.size(), 1u);
    ASSERT_LE(proof.signature.size(), 72u);
    const Bytes signingKey = publicKeysOf(masterOf(0x11)).signing;
    const Bytes signed_ = statement(kUserId, kDeviceId, 1, challenge());
    ASSERT_EQ(signed_.size(), 155u);
    EXPECT_TRUE(verifiesP256(signingKey, signed_, proof.signature));
    // A verifier that accepted everything would satisfy the positive check alone. These two show
    // that the signature covers the generation and comes from the signing key, not the encryption
    // key.
    EXPECT_FALSE(verifiesP256(signingKey, statement(kUserId, kDeviceId, 2, challenge()), proof.signature));
    EXPECT_FALSE(verifiesP256(publicKeysOf(masterOf(0x11)).encryption, signed_, proof.signature));
    EXPECT_EQ(count("account_security_bootstrap"), 1);
}

// The bootstrap here is what the caller claims, while arrange decides what is stored; the two may
// disagree on purpose.
struct ProofCase {
    const char* name;
    std::function<void(RecoveryProofTest&)> arrange;
    AccountBootstrap bootstrap;
    std::uint32_t generation;
    std::string deviceId;
    std::size_t challengeLength;
    Status status;
};

TEST_F(RecoveryProofTest, SignAndValidateRecoveryRefuseWhatIsNotARestoredAccount) {
    const auto keep = [](RecoveryProofTest&) {};
    const auto registered = [](RecoveryProofTest& t) {
        t.clearBootstrap();
        t.seedBootstrap(bootstrapOf(kRegistering));
    };
    // The same wrong mode gives two answers: a registering bootstrap passed by the caller is
    // invalid, one found in the database is a conflict. Missing state, be it the row or the master
    // of generation 2, is notFound.
    const std::vector<ProofCase> cases = {
        {"restored", keep, bootstrapOf(kRecovering), 1, kDeviceId, 32, Status::ok},
        {"challenge of 31", keep, bootstrapOf(kRecovering), 1, kDeviceId, 31, Status::invalid},
        {"device id of 35", keep, bootstrapOf(kRecovering), 1, std::string(kDeviceId).substr(1), 32, Status::invalid},
        {"device id not lower-case", keep, bootstrapOf(kRecovering), 1, "9F1C2D3E-4B5A-4C6D-8E7F-A0B1C2D3E4F5", 32,
         Status::invalid},
        {"generation 0", keep, bootstrapOf(kRecovering), 0, kDeviceId, 32, Status::invalid},
        {"caller's bootstrap of a registering device", keep, bootstrapOf(kRegistering), 1, kDeviceId, 32,
         Status::invalid},
        {"no master of the generation", keep, bootstrapOf(kRecovering), 2, kDeviceId, 32, Status::notFound},
        {"no bootstrap", [](RecoveryProofTest& t) { t.clearBootstrap(); },
         bootstrapOf(kRecovering), 1, kDeviceId, 32, Status::notFound},
        {"stored bootstrap of a registering device", registered, bootstrapOf(kRecovering), 1, kDeviceId, 32,
         Status::conflict},
        {"stored bootstrap of another account",
         [](RecoveryProofTest& t) {
             t.clearBootstrap();
             t.seedBootstrap(bootstrapOf(kRecovering, "4343"));
         },
         bootstrapOf(kRecovering), 1, kDeviceId, 32, Status::conflict},
        {"storage fails", [](RecoveryProofTest& t) { t.keys_.loadFailure = RecordLoadStatus::failed; },
         bootstrapOf(kRecovering), 1, kDeviceId, 32, Status::unavailable},
    };
    for (const ProofCase& c : cases) {
        clearBootstrap();
        seedBootstrap(bootstrapOf(kRecovering));
        keys_ = MemorySecureKeyStorage{};
        keys_.masters[1] = masterOf(0x11);
        c.arrange(*this);
        // A change total is compared instead of a row count, because rewriting the existing row
        // would leave the count at 1.
        const std::int64_t changes = totalChanges();
        const AccountRecoveryProofResult proof = ceremony().signRecoveryProof(
            c.bootstrap, c.generation, c.deviceId, Bytes(c.challengeLength, 0x5a), generation_);
        EXPECT_EQ(proof.status, c.status) << c.name;
        // Requires a signature exactly when the status is ok, so a refusal cannot hand one out.
        EXPECT_EQ(proof.signature.empty(), c.status != Status::ok) << c.name;
        // The same standing without a device: only the id and challenge checks are the proof's own.
        if (c.deviceId == kDeviceId && c.challengeLength == 32) {
            EXPECT_EQ(ceremony().validateRecovery(c.bootstrap, c.generation, generation_), c.status) << c.name;
        }
        EXPECT_EQ(totalChanges(), changes) << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::ceremony
