/*
 * Checks the wrapping of an account master under two key-derivation schemes, its unwrapping, and
 * the JSON text of the resulting escrow. The JSON tests work on a hand-built record and need no
 * crypto, while the master tests take a CryptoCoreHandle and compare status and reason together.
 * Refusals are table-driven, with rows that bend an otherwise usable input. The round-trip fixture
 * wraps one master once per scheme for the whole suite, and its tests build a fresh recovery input
 * from those shared escrows for each row, so a row's change does not reach the next one.
 */
#include "account_runtime/account_master_escrow.h"
#include "ceremony_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {

// Stands outside the unnamed namespace because googletest finds PrintTo by argument-dependent
// lookup in the enum's own namespace, which does not look into an unnamed namespace nested there.
// Without it a failed comparison would print raw bytes or a bare number.
inline void PrintTo(AccountEscrowStatus status, std::ostream* out) {
    *out << "escrow status " << static_cast<unsigned>(status);
}

namespace {

using testing::ceremony::Bytes;
using testing::ceremony::kUserId;
using testing::ceremony::masterOf;
using testing::ceremony::publicKeysOf;
using EscrowStatus = AccountEscrowStatus;

// Builds a predictable byte ramp, wrapping modulo 256 through the cast: run(48, 0, 3) gives 0, 3,
// 6 and so on up to 141. Distinct neighbours make a swapped or dropped byte show up in the Base64
// text.
Bytes run(std::size_t length, std::uint8_t first, std::uint8_t step = 1) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(first + step * i);
    return bytes;
}

// Gives a complete record with field lengths like those a wrap produces, but with made-up
// contents. It suits the JSON writer; it cannot be unwrapped.
AccountMasterEscrow sampleEscrow() {
    AccountMasterEscrow escrow;
    escrow.generation = 7;
    escrow.kdfVersion = kEscrowKdfRecoveryKey;
    escrow.publicKey = run(65, 0);
    // Overwrites the ramp's first 0, so the key starts 04 01 02, which is the "BAEC" at the head
    // of the expected Base64.
    escrow.publicKey[0] = 0x04;
    escrow.nonce = run(12, 0xa0);
    escrow.blob = run(48, 0, 3);
    escrow.salt = run(16, 0xf0);
    return escrow;
}

// Pins the text byte for byte, so a change in member order, number format or Base64 alphabet fails
// here. The salt ramp runs up to 0xff so that both "+" and "/" of the standard alphabet appear.
TEST(EscrowJsonTest, WritesTheSixMembersInOrderWithoutWhitespace) {
    // 65, 12, 48 and 16 bytes give Base64 parts of 88 (one "="), 16, 64 and 24 (two "=").
    EXPECT_EQ(writeEscrowJson(sampleEscrow()),
              "{\"generation\":7,"
              "\"publicKey\":\"BAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0A=\","
              "\"nonce\":\"oKGio6Slpqeoqaqr\","
              "\"blob\":\"AAMGCQwPEhUYGx4hJCcqLTAzNjk8P0JFSEtOUVRXWl1gY2ZpbG9ydXh7foGEh4qN\","
              "\"kdfVersion\":2,"
              "\"salt\":\"8PHy8/T19vf4+fr7/P3+/w==\"}");
    // 4294967295 is the largest 32-bit value and would print as -1 through a signed conversion.
    // The writer takes it although wrapAccountMaster refuses generations from 2147483648 up.
    // Calling rfind with position 0 can match at the start alone, which makes it a prefix test.
    AccountMasterEscrow large = sampleEscrow();
    large.generation = 4294967295u;
    EXPECT_EQ(writeEscrowJson(large).rfind("{\"generation\":4294967295,", 0), 0u);
}

// An incomplete record must give no text at all, not JSON with an empty member. Each row blanks
// one field of a complete record, so a failure names the check that was lost.
TEST(EscrowJsonTest, AnIncompleteRecordGivesTheEmptyText) {
    const std::vector<std::pair<const char*, std::function<void(AccountMasterEscrow&)>>> cases = {
        {"generation 0", [](AccountMasterEscrow& e) { e.generation = 0; }},
        {"no public key", [](AccountMasterEscrow& e) { e.publicKey.clear(); }},
        {"no nonce", [](AccountMasterEscrow& e) { e.nonce.clear(); }},
        {"no blob", [](AccountMasterEscrow& e) { e.blob.clear(); }},
        {"no salt", [](AccountMasterEscrow& e) { e.salt.clear(); }},
    };
    for (const auto& [name, change] : cases) {
        // A new sample per row keeps the field blanked by one row from hiding the next row's
        // check.
        AccountMasterEscrow escrow = sampleEscrow();
        change(escrow);
        EXPECT_EQ(writeEscrowJson(escrow), "") << name;
    }
}

// Two calls on one handle must give different masters. The statuses are asserted first, since two
// failed results could otherwise reach the size and content checks and blur the cause.
TEST(AccountMasterTest, GeneratesFreshThirtyTwoByteMasters) {
    const CryptoCoreHandle handle;
    const AccountMasterResult first = generateAccountMaster(handle);
    const AccountMasterResult second = generateAccountMaster(handle);
    ASSERT_EQ(first.status, EscrowStatus::ok);
    ASSERT_EQ(second.status, EscrowStatus::ok);
    EXPECT_EQ(first.reason, "");
    EXPECT_EQ(first.master.size(), 32u);
    EXPECT_NE(Bytes(first.master.bytes().begin(), first.master.bytes().end()),
              Bytes(second.master.bytes().begin(), second.master.bytes().end()));
}

// Uses a moved-from handle as the way to get one without a context. The secrets of 8 and 10 bytes
// and the generation of 1 are not among the refused values, so the missing context is what the
// wraps fail on.
TEST(AccountMasterTest, WithoutACryptoContextNothingIsAttempted) {
    CryptoCoreHandle taken;
    // Takes the context over and keeps it alive to the end of the test, leaving taken as an empty
    // shell.
    const CryptoCoreHandle owner(std::move(taken));
    ASSERT_FALSE(taken.valid());
    const Bytes master = masterOf(1);
    AccountRecoveryInput v1;
    v1.kdfVersion = kEscrowKdfSecret;
    AccountRecoveryInput v2;
    v2.kdfVersion = kEscrowKdfRecoveryKey;
    const AccountMasterResult generated = generateAccountMaster(taken);
    const AccountMasterWrapResult wrap1 = wrapAccountMaster(taken, master, Bytes(8, 1), 1, 1, kUserId);
    const AccountMasterWrapResult wrap2 = wrapAccountMaster(taken, master, Bytes(10, 1), 1, 2, kUserId);
    // Both recovery inputs carry nothing but their scheme, yet the answers below are not
    // invalid_recovery_input: the missing context is noticed before the fields are judged.
    const AccountMasterResult unwrap1 = unwrapAccountMaster(taken, v1);
    const AccountMasterResult unwrap2 = unwrapAccountMaster(taken, v2);
    EXPECT_EQ(std::make_pair(generated.status, generated.reason), std::make_pair(EscrowStatus::failed, std::string("crypto_unavailable")));
    EXPECT_EQ(std::make_pair(wrap1.status, wrap1.reason), std::make_pair(EscrowStatus::failed, std::string("crypto_unavailable")));
    EXPECT_EQ(std::make_pair(wrap2.status, wrap2.reason), std::make_pair(EscrowStatus::failed, std::string("crypto_unavailable")));
    // The two schemes differ here: scheme 1 reports its general unwrap reason, scheme 2 names the
    // missing crypto. Both use unwrapFailed, whereas generating and wrapping answer failed.
    EXPECT_EQ(std::make_pair(unwrap1.status, unwrap1.reason),
              std::make_pair(EscrowStatus::unwrapFailed, std::string("escrow_unwrap_failed")));
    EXPECT_EQ(std::make_pair(unwrap2.status, unwrap2.reason),
              std::make_pair(EscrowStatus::unwrapFailed, std::string("crypto_unavailable")));
}

// One row of wrap arguments. Lengths stand in for the byte strings, which the loop fills, because
// the refusals depend on size and not on content.
struct WrapRefusal {
    const char* name;
    std::size_t masterLength;
    std::size_t secretLength;
    std::uint32_t generation;
    std::uint32_t kdfVersion;
    const char* accountId;
    // Scheme 2 has its own reason text, invalid_recovery_escrow_input; scheme 1 and an unknown
    // scheme share invalid_escrow_input.
    const char* reason;
};

// Refused before any key derivation runs.
TEST(AccountMasterTest, WrapRefusesInputOutsideItsScheme) {
    // A row departs from its scheme's usable input in one place. The limits are approached from
    // just outside: 7 bytes where other scheme 1 rows use 8, masters of 31 and 33 around 32, and
    // 2147483648, one above 2^31-1.
    const WrapRefusal cases[] = {
        {"unknown scheme", 32, 10, 1, 7, kUserId, "invalid_escrow_input"},
        {"scheme 1, secret of 7", 32, 7, 1, 1, kUserId, "invalid_escrow_input"},
        {"scheme 1, secret of 257", 32, 257, 1, 1, kUserId, "invalid_escrow_input"},
        {"scheme 1, master of 31", 31, 8, 1, 1, kUserId, "invalid_escrow_input"},
        {"scheme 1, generation 0", 32, 8, 0, 1, kUserId, "invalid_escrow_input"},
        {"scheme 1, generation above 2^31-1", 32, 8, 2147483648u, 1, kUserId, "invalid_escrow_input"},
        {"scheme 2, secret of 16", 32, 16, 1, 2, kUserId, "invalid_recovery_escrow_input"},
        {"scheme 2, generation 0", 32, 10, 0, 2, kUserId, "invalid_recovery_escrow_input"},
        {"scheme 2, master of 33", 33, 10, 1, 2, kUserId, "invalid_recovery_escrow_input"},
        {"scheme 2, upper-case account id", 32, 10, 1, 2, "0123ABCD-4567-89ef-abcd-ef0123456789",
         "invalid_recovery_escrow_input"},
    };
    const CryptoCoreHandle handle;
    for (const WrapRefusal& c : cases) {
        // The parentheses matter: Bytes(7, 3) is seven bytes of value 3, while Bytes{7, 3} would
        // be a two-byte list.
        const AccountMasterWrapResult result =
            wrapAccountMaster(handle, Bytes(c.masterLength, 9), Bytes(c.secretLength, 3), c.generation, c.kdfVersion,
                              c.accountId);
        EXPECT_EQ(result.status, EscrowStatus::invalidInput) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        // A refused wrap leaves the escrow at generation 0 with no blob, which writeEscrowJson
        // turns into the empty text, so it cannot be sent on by mistake.
        EXPECT_EQ(result.escrow.generation, 0u) << c.name;
        EXPECT_TRUE(result.escrow.blob.empty()) << c.name;
    }
}

// One escrow per scheme for the whole suite: each wrap and unwrap costs a full scrypt run.
class EscrowRoundTripTest : public ::testing::Test {
protected:
    // Wraps the same master at generation 3 under both schemes. Nothing is asserted here; the
    // tests check the stored status before they rely on the contents.
    static void SetUpTestSuite() {
        const CryptoCoreHandle handle;
        const Bytes master = masterOf(0x40);
        v1_ = new AccountMasterWrapResult(wrapAccountMaster(handle, master, v1Secret(), 3, 1, kUserId));
        v2_ = new AccountMasterWrapResult(wrapAccountMaster(handle, master, v2Secret(), 3, 2, kUserId));
    }
    // Clears the pointers after deleting, so a repeated run of the suite in the same process
    // starts from null and not from freed results.
    static void TearDownTestSuite() {
        delete v1_;
        delete v2_;
        v1_ = v2_ = nullptr;
    }
    // Thirteen bytes, above the 7 that scheme 1 refuses as too short.
    static Bytes v1Secret() { return Bytes{'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'}; }
    static Bytes v2Secret() { return testing::ceremony::recoverySecret(); }

    // Builds a new input from the escrow on each call, so callers may alter it freely without
    // touching the shared wrap result.
    static AccountRecoveryInput inputOf(const AccountMasterWrapResult& wrapped, Bytes secret) {
        return testing::ceremony::recoveryInputOf(wrapped.escrow, std::move(secret));
    }

    static AccountMasterWrapResult* v1_;
    static AccountMasterWrapResult* v2_;
};

AccountMasterWrapResult* EscrowRoundTripTest::v1_ = nullptr;
AccountMasterWrapResult* EscrowRoundTripTest::v2_ = nullptr;

// The expected public key is derived from the master separately, not read back from the escrow, so
// a wrap that stored a wrong key would be caught. The blob is 16 bytes longer than the 32-byte
// master it holds.
TEST_F(EscrowRoundTripTest, WrapFillsTheEscrowOfTheMastersEncryptionKey) {
    const Bytes encryptionKey = publicKeysOf(masterOf(0x40)).encryption;
    for (const AccountMasterWrapResult* wrapped : {v1_, v2_}) {
        ASSERT_EQ(wrapped->status, EscrowStatus::ok) << wrapped->reason;
        EXPECT_EQ(wrapped->reason, "");
        const AccountMasterEscrow& escrow = wrapped->escrow;
        EXPECT_EQ(escrow.generation, 3u);
        EXPECT_EQ(escrow.publicKey, encryptionKey);
        EXPECT_EQ(escrow.nonce.size(), 12u);
        EXPECT_EQ(escrow.blob.size(), 48u);
        EXPECT_EQ(escrow.salt.size(), 16u);
    }
    EXPECT_EQ(v1_->escrow.kdfVersion, 1u);
    EXPECT_EQ(v2_->escrow.kdfVersion, 2u);
    // The same master was wrapped twice, so equal salts would mean that the salt is not drawn
    // afresh.
    EXPECT_NE(v1_->escrow.salt, v2_->escrow.salt);
}

// One unwrap attempt: start from the good input of the named scheme, apply change, and compare the
// answer. change is a std::function because some rows capture a local key.
struct UnwrapCase {
    const char* name;
    // Chooses which stored escrow and secret the input is built from. It need not equal the
    // kdfVersion the call sees, since change may overwrite that.
    std::uint32_t scheme;
    std::function<void(AccountRecoveryInput&)> change;
    EscrowStatus status;
    const char* reason;
};

TEST_F(EscrowRoundTripTest, UnwrapReturnsTheMasterOnlyForTheBoundSecretGenerationAndAccount) {
    // Captured by reference in the rows below, so it has to be declared before them and outlive
    // the loop.
    const Bytes otherKey = publicKeysOf(masterOf(0x41)).encryption;
    // The answers tell causes apart. A wrong secret, generation or account fails authentication,
    // another master's public key gives keyMismatch, and a 47-byte blob is unwrapFailed under
    // scheme 1 but invalidInput under scheme 2. The account row exists for scheme 2 alone.
    const std::vector<UnwrapCase> cases = {
        {"scheme 1", 1, [](AccountRecoveryInput&) {}, EscrowStatus::ok, ""},
        {"scheme 1, wrong secret", 1,
         [](AccountRecoveryInput& in) { in.secret = SensitiveBytes(Bytes{'w', 'r', 'o', 'n', 'g', ' ', 'o', 'n', 'e'}); },
         EscrowStatus::failed, "escrow_authentication_failed"},
        {"scheme 1, other generation", 1, [](AccountRecoveryInput& in) { in.generation = 4; }, EscrowStatus::failed,
         "escrow_authentication_failed"},
        {"scheme 1, another master's key", 1, [&](AccountRecoveryInput& in) { in.publicKey = otherKey; },
         EscrowStatus::keyMismatch, "generation_key_mismatch"},
        {"scheme 1, 47-byte blob", 1, [](AccountRecoveryInput& in) { in.blob.pop_back(); }, EscrowStatus::unwrapFailed,
         "escrow_unwrap_failed"},
        {"scheme 2", 2, [](AccountRecoveryInput&) {}, EscrowStatus::ok, ""},
        {"scheme 2, wrong secret", 2,
         [](AccountRecoveryInput& in) { in.secret = SensitiveBytes(testing::ceremony::otherRecoverySecret()); },
         EscrowStatus::failed, "escrow_authentication_failed"},
        {"scheme 2, other generation", 2, [](AccountRecoveryInput& in) { in.generation = 2; }, EscrowStatus::failed,
         "escrow_authentication_failed"},
        {"scheme 2, other account", 2,
         [](AccountRecoveryInput& in) { in.accountId = "fedcba98-7654-3210-fedc-ba9876543210"; }, EscrowStatus::failed,
         "escrow_authentication_failed"},
        {"scheme 2, another master's key", 2, [&](AccountRecoveryInput& in) { in.publicKey = otherKey; },
         EscrowStatus::keyMismatch, "generation_key_mismatch"},
        {"scheme 2, 47-byte blob", 2, [](AccountRecoveryInput& in) { in.blob.pop_back(); }, EscrowStatus::invalidInput,
         "invalid_recovery_input"},
    };
    const CryptoCoreHandle handle;
    const Bytes master = masterOf(0x40);
    for (const UnwrapCase& c : cases) {
        // Suite set-up makes no assertions, so a failed wrap is stopped here, before its empty
        // escrow could be mistaken for an unwrap error.
        ASSERT_EQ(v1_->status, EscrowStatus::ok);
        ASSERT_EQ(v2_->status, EscrowStatus::ok);
        AccountRecoveryInput input =
            c.scheme == 1 ? inputOf(*v1_, v1Secret()) : inputOf(*v2_, v2Secret());
        c.change(input);
        const AccountMasterResult result = unwrapAccountMaster(handle, input);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        // Anything but ok must hand back no master bytes, so a caller that overlooks the status
        // still has no key to use.
        const Bytes expected = c.status == EscrowStatus::ok ? master : Bytes{};
        EXPECT_EQ(Bytes(result.master.bytes().begin(), result.master.bytes().end()), expected) << c.name;
    }
}

// Refused before any key derivation runs.
TEST_F(EscrowRoundTripTest, UnwrapRefusesInputOutsideItsScheme) {
    // Scheme 1 refuses an empty blob and one of 1025 bytes as invalid input, while the 47-byte
    // blob of the previous test got past this check and failed later. A kdfVersion of 7 is refused
    // with the same reason as the other rows.
    const std::vector<UnwrapCase> cases = {
        {"unknown scheme selects scheme 1", 1, [](AccountRecoveryInput& in) { in.kdfVersion = 7; },
         EscrowStatus::invalidInput, "invalid_recovery_input"},
        {"scheme 1, secret of 7", 1, [](AccountRecoveryInput& in) { in.secret = SensitiveBytes(Bytes(7, 1)); },
         EscrowStatus::invalidInput, "invalid_recovery_input"},
        {"scheme 1, generation 0", 1, [](AccountRecoveryInput& in) { in.generation = 0; }, EscrowStatus::invalidInput,
         "invalid_recovery_input"},
        {"scheme 1, empty blob", 1, [](AccountRecoveryInput& in) { in.blob.clear(); }, EscrowStatus::invalidInput,
         "invalid_recovery_input"},
        {"scheme 1, blob of 1025", 1, [](AccountRecoveryInput& in) { in.blob.resize(1025); },
         EscrowStatus::invalidInput, "invalid_recovery_input"},
        {"scheme 1, nonce of 11", 1, [](AccountRecoveryInput& in) { in.nonce.pop_back(); }, EscrowStatus::invalidInput,
         "invalid_recovery_input"},
        {"scheme 2, secret of 9", 2, [](AccountRecoveryInput& in) { in.secret = SensitiveBytes(Bytes(9, 1)); },
         EscrowStatus::invalidInput, "invalid_recovery_input"},
        {"scheme 2, salt of 15", 2, [](AccountRecoveryInput& in) { in.salt.pop_back(); }, EscrowStatus::invalidInput,
         "invalid_recovery_input"},
        {"scheme 2, public key of 64", 2, [](AccountRecoveryInput& in) { in.publicKey.pop_back(); },
         EscrowStatus::invalidInput, "invalid_recovery_input"},
        {"scheme 2, account id not an id", 2, [](AccountRecoveryInput& in) { in.accountId = "account"; },
         EscrowStatus::invalidInput, "invalid_recovery_input"},
    };
    const CryptoCoreHandle handle;
    for (const UnwrapCase& c : cases) {
        AccountRecoveryInput input = c.scheme == 1 ? inputOf(*v1_, v1Secret()) : inputOf(*v2_, v2Secret());
        c.change(input);
        const AccountMasterResult result = unwrapAccountMaster(handle, input);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        EXPECT_TRUE(result.master.empty()) << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime
